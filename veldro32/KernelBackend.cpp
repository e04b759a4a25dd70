// SPDX-License-Identifier: MIT
// Configuration dwords from the kernel's per-function `config` files in sysfs.
// Like libpci's linux-sysfs method, the last function's file stays open: a monitor reads the
// same function over and over, and each read is then a single pread. A function read past its
// first 64 bytes keeps its file open beside it, for a watcher of several boards.
#include "BackendChoice.h"
#include "FileDescriptor.h"
#include "OpenerClient.h"
#include "PresentFunctions.h"
#include "SystemText.h"
#include "VeldroErrors.h"
#include "opener/OpenerProtocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace veldro32 {
namespace {

// "/0000:BB:DD.F/config" plus the terminating zero.
constexpr std::size_t FunctionPartSize = 21;

// Errors that mean no function is there (any more), as opposed to a refused access.
bool MeansAbsent(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO;
}

// Writes "/0000:bb:dd.f/config" and its terminating zero. A scan builds one path per probed
// slot, so this is done by hand: snprintf took about a tenth of each probe of an absent slot.
void WriteFunctionPart(char* out, FunctionAddress where) {
    static constexpr char Pattern[] = "/0000:00:00.0/config";
    static_assert(sizeof Pattern == FunctionPartSize);
    static constexpr char Hex[] = "0123456789abcdef";
    const unsigned device = where.device & 0x1Fu;
    std::memcpy(out, Pattern, sizeof Pattern);
    out[6] = Hex[where.bus >> 4];
    out[7] = Hex[where.bus & 0xF];
    out[9] = Hex[device >> 4];
    out[10] = Hex[device & 0xF];
    out[12] = Hex[where.function & 7];
}

// Whether this process has CAP_SYS_ADMIN in effect, which the kernel asks of a reader of more
// than the start of a configuration space.
bool MayReadWholeSpace() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return geteuid() == 0;
    return (data[CAP_SYS_ADMIN / 32].effective & (1u << (CAP_SYS_ADMIN % 32))) != 0;
}

// Whether `path` names the file open on `fd`.
bool SameFile(int fd, const char* path) {
    struct stat held {
    }, named{};
    return fstat(fd, &held) == 0 && stat(path, &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

class KernelBackend : public PortBackend {
  public:
    KernelBackend(const char* devicesRoot, const char* openerSocket)
        : path(devicesRoot), rootLength(path.size()), present(devicesRoot) {
        path.resize(rootLength + FunctionPartSize);
        // The opener beside the library serves the kernel's own tree only, never a folder named
        // in a setting. The one behind a socket decides itself what it opens; only a descriptor
        // of the very file under this root is taken from it.
        if (openerSocket && *openerSocket)
            opener = std::make_unique<OpenerGrants>(devicesRoot, openerSocket);
        else if (std::strcmp(devicesRoot, VELDRO32_OPENER_ROOT) == 0)
            opener = std::make_unique<OpenerGrants>(devicesRoot, "");
    }

    uint32_t ReadConfigDword(FunctionAddress where, unsigned reg) override {
        // An absent function is not remembered: every read of it asks again (the folder's
        // listing, taken again for each bus, then open), so one that appears later is found.
        if (file.Get() < 0 || !(where == current)) {
            if (!Open(where))
                return AllOnes;
        }
        const off_t offset = off_t(reg) * 4;
        unsigned char bytes[4];
        const ssize_t got = TEMP_FAILURE_RETRY(pread(file.Get(), bytes, sizeof bytes, offset));
        if (got < 0) {
            const int error = errno;
            if (MeansAbsent(error)) { // the function went away while its file was open
                Close();
                return AllOnes;
            }
            RaiseReadError(offset, error);
        }
        if (got != sizeof bytes && opener && !granted) {
            // Past what the kernel lets this process's own open read: the opener's descriptor.
            const int full = opener->Open(current, FunctionName(), unsigned(offset));
            file.Reset(full);
            granted = true;
            return ReadConfigDword(where, reg);
        }
        if (got != sizeof bytes)
            RaiseShortRead(offset);
        wholeRead = wholeRead || offset >= WholeReadFrom;
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24;
    }

  private:
    // A function whose file gave more than its first 64 bytes: what only a descriptor opened
    // with CAP_SYS_ADMIN (or the opener's) gives.
    struct HeldFile {
        FunctionAddress where;
        std::unique_ptr<FileDescriptor> file;
        bool granted;
    };
    // Past the part of the space that every user reads.
    static constexpr off_t WholeReadFrom = 64;
    // Descriptors kept beside the current one: a program that watches several functions keeps
    // each one's whole read, also once it has given up the capability that opened it.
    static constexpr std::size_t MaxHeld = 64;

    // Switches the open file to `where`'s; false where that function is absent.
    bool Open(FunctionAddress where) {
        Park();
        const auto held = std::find_if(heldFiles.begin(), heldFiles.end(),
                                       [where](const HeldFile& h) { return h.where == where; });
        if (!present.MayBePresent(where)) {
            // Gone from the folder: its held file, if any, is a removed function's.
            if (held != heldFiles.end())
                heldFiles.erase(held);
            return false; // not listed: absent without trying to open it
        }
        if (!pathValid || !(where == current)) {
            WriteFunctionPart(&path[rootLength], where);
            current = where;
            pathValid = true;
        }
        if (held != heldFiles.end()) {
            // Only while the name still leads to the file held: a function removed and added
            // again is a new file, which is opened afresh.
            const bool same = SameFile(held->file->Get(), Path());
            if (same) {
                file.Reset(held->file->Release());
                granted = held->granted;
                wholeRead = true;
            }
            heldFiles.erase(held);
            if (same)
                return true;
        }
        // O_NONBLOCK: a `config` that is a FIFO must not hold the caller until a writer comes;
        // a read that would then block fails with EAGAIN and is reported.
        const int opened =
            TEMP_FAILURE_RETRY(open(Path(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        if (opened < 0) {
            const int error = errno;
            if (MeansAbsent(error))
                return false;
            throw EConfigAccess("Cannot open " + std::string(Path()) + ": " + SystemText(error));
        }
        file.Reset(opened);
        return true;
    }

    void Close() {
        file.Reset();
        granted = false;
        wholeRead = false;
    }

    // Leaves the current function: its file is kept if it was read whole, else closed.
    void Park() {
        if (file.Get() >= 0 && wholeRead && heldFiles.size() < MaxHeld)
            heldFiles.push_back(
                {current, std::make_unique<FileDescriptor>(file.Release()), granted});
        Close();
    }

    const char* Path() const { return path.c_str(); }

    // "0000:BB:DD.F", taken from the path.
    std::string FunctionName() const { return path.substr(rootLength + 1, 12); }

    [[noreturn]] void RaiseReadError(off_t offset, int error) const {
        char at[32];
        std::snprintf(at, sizeof at, " at offset %02Xh: ", unsigned(offset));
        throw EConfigAccess("Cannot read " + std::string(Path()) + at + SystemText(error));
    }

    // The kernel hands users without CAP_SYS_ADMIN only the start of the space (64 bytes, 128
    // for CardBus) and ends the file there; say how much it gives rather than guess the limit,
    // and blame the missing right only on a reader that lacks it.
    [[noreturn]] void RaiseShortRead(off_t offset) const {
        unsigned char whole[256];
        const ssize_t available = TEMP_FAILURE_RETRY(pread(file.Get(), whole, sizeof whole, 0));
        const bool privileged = MayReadWholeSpace();
        char text[160];
        if (available >= 0)
            std::snprintf(text, sizeof text,
                          "Reading %s configuration offset %02Xh: the kernel gave only %u bytes%s",
                          FunctionName().c_str(), unsigned(offset), unsigned(available),
                          privileged ? "" : "; reading the rest needs root (CAP_SYS_ADMIN)");
        else
            std::snprintf(text, sizeof text,
                          "Reading %s configuration offset %02Xh: the kernel gave fewer than 4 "
                          "bytes%s",
                          FunctionName().c_str(), unsigned(offset),
                          privileged ? ""
                                     : "; reading past the first 64 bytes needs root "
                                       "(CAP_SYS_ADMIN)");
        throw EConfigAccess(text);
    }

    std::string path; // root, then the current function's part
    std::size_t rootLength;
    PresentFunctions present;
    FunctionAddress current;
    bool pathValid = false;
    FileDescriptor file;    // the current function's configuration file, or none
    bool granted = false;   // `file` came from the opener
    bool wholeRead = false; // `file` gave a dword past its first 64 bytes
    std::vector<HeldFile> heldFiles;
    std::unique_ptr<OpenerGrants> opener;
};

} // namespace

std::unique_ptr<PortBackend> MakeKernelBackend(const char* devicesRoot, const char* openerSocket) {
    return std::make_unique<KernelBackend>(devicesRoot, openerSocket);
}

} // namespace veldro32
