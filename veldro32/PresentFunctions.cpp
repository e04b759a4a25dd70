// SPDX-License-Identifier: MIT
#include "PresentFunctions.h"

#include "FileDescriptor.h"

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstddef>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace veldro32 {
namespace {

// The hex number of `length` digits at `text`, or -1.
int HexNumber(const char* text, std::size_t length) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text, text + length, value, 16);
    return error == std::errc{} && end == text + length ? int(value) : -1;
}

} // namespace

bool PresentFunctions::MayBePresent(FunctionAddress where) {
    // A bus scan asks about the buses in turn: listing the folder once for the whole scan
    // instead of once a bus saves 255 listings, about a third of discovery's time on the kernel
    // backend.
    if (where.bus < lastBus || lastBus < 0)
        List();
    lastBus = where.bus;
    return !readable || listed[std::size_t(where.bus) * 256 + (where.device & 0x1Fu) * 8 +
                               (where.function & 7u)];
}

// Notes the entries "0000:bb:dd.f", as the kernel names the functions of domain 0. Where the
// folder cannot be listed, or the listing fails part way, nothing is known absent.
void PresentFunctions::List() {
    listed.reset();
    readable = false;
    if (listing.Get() < 0) {
        const int opened =
            TEMP_FAILURE_RETRY(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (opened < 0)
            return;
        listing.Reset(opened);
        struct statfs where {};
        endMarked = fstatfs(opened, &where) == 0 && where.f_type == SYSFS_MAGIC;
    }
    readable = ReadListing();
    if (!readable)
        listing.Reset(); // opened afresh next time
}

// Reads the folder from its start: rewinding a folder lists what it holds now. The buffer is on
// the stack, as this runs once for every scan.
bool PresentFunctions::ReadListing() {
    if (lseek(listing.Get(), 0, SEEK_SET) != 0)
        return false;
    alignas(dirent64) char buffer[ListingChunkBytes];
    ssize_t got;
    while ((got = getdents64(listing.Get(), buffer, chunkBytes)) > 0) {
        const dirent64* entry = nullptr;
        for (ssize_t at = 0; at < got;) {
            entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* name = entry->d_name;
            if (std::strlen(name) != 12 || std::memcmp(name, "0000:", 5) != 0 || name[7] != ':' ||
                name[10] != '.')
                continue;
            const int bus = HexNumber(name + 5, 2), device = HexNumber(name + 8, 2),
                      function = HexNumber(name + 11, 1);
            if (bus >= 0 && device >= 0 && device < 32 && function >= 0 && function < 8)
                listed.set(std::size_t(bus) * 256 + std::size_t(device) * 8 +
                           std::size_t(function));
        }
        // sysfs gives the last entry of a folder the offset INT_MAX, which no other entry can
        // have: the call that would find nothing more is saved (a quarter of a listing's cost).
        if (endMarked && entry && entry->d_off == INT_MAX)
            return true;
    }
    return got == 0;
}

} // namespace veldro32
