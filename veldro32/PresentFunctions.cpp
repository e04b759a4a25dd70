// SPDX-License-Identifier: MIT
#include "PresentFunctions.h"

#include "FileDescriptor.h"

#include <cerrno>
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

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The two-digit lower-case hex number at `text`, or -1.
int HexByte(const char* text) {
    const int high = HexDigit(text[0]), low = HexDigit(text[1]);
    return high < 0 || low < 0 ? -1 : high << 4 | low;
}

} // namespace

bool PresentFunctions::MayBePresent(FunctionAddress where) {
    if (where.bus != listedBus)
        List(where.bus);
    return !readable || listed[(where.device & 0x1Fu) * 8 + (where.function & 7u)];
}

// Notes the entries "0000:bb:dd.f" of `bus`, as the kernel names the functions of domain 0.
// Where the folder cannot be listed, or the listing fails part way, nothing is known absent.
void PresentFunctions::List(uint8_t bus) {
    listedBus = bus;
    listed.reset();
    readable = false;
    if (listing.Get() < 0) {
        int opened;
        do
            opened = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        while (opened < 0 && errno == EINTR);
        if (opened < 0)
            return;
        listing.Reset(opened);
        struct statfs where {};
        endMarked = fstatfs(opened, &where) == 0 && where.f_type == SYSFS_MAGIC;
    }
    readable = ReadListing(bus);
    if (!readable)
        listing.Reset(); // opened afresh next time
}

// Reads the folder from its start: rewinding a folder lists what it holds now. The buffer is on
// the stack, as this runs once for every bus of a scan.
bool PresentFunctions::ReadListing(uint8_t bus) {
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
                name[10] != '.' || HexByte(name + 5) != bus)
                continue;
            const int device = HexByte(name + 8), function = HexDigit(name[11]);
            if (device >= 0 && device < 32 && function >= 0 && function < 8)
                listed.set(std::size_t(device) * 8 + std::size_t(function));
        }
        // sysfs gives the last entry of a folder the offset INT_MAX, which no other entry can
        // have: the call that would find nothing more is saved (a quarter of a listing's cost).
        if (endMarked && entry && entry->d_off == INT_MAX)
            return true;
    }
    return got == 0;
}

} // namespace veldro32
