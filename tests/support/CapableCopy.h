// SPDX-License-Identifier: MIT
// A copy of a program with the opener's file capability that no other user can reach and that
// nothing leaves behind: made in a folder of root's that only root may enter (0700), given the
// capability there, opened, and then unlinked with its folder. This process starts it through
// /proc/self/fd. Its children that close their descriptors before they start it (as the library
// does) reach it through a bind mount in this process's own mount namespace (MakeMountsPrivate),
// which no process outside it sees, and which goes with the namespace however the run ends.
// Needs root and setcap.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

// What the package and scripts/setcap-opener give the installed opener.
constexpr const char* InstalledCapability = "cap_sys_admin=p";

// Gives this process a mount namespace of its own whose mounts reach no other namespace: what it
// mounts from now on, it and its children see, and no other process. Empty, or why not.
inline std::string MakeMountsPrivate() {
    if (unshare(CLONE_NEWNS) != 0)
        return std::string("no mount namespace of its own: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("cannot make the mounts private: ") + std::strerror(errno);
    return {};
}

// Where the copy is bound for children to start it, in a namespace of MakeMountsPrivate: an
// existing file, which every other process keeps seeing as it is. `nosuid` binds it as a file
// system mounted nosuid would hold it.
struct CopyMount {
    std::string target;
    bool nosuid = false;
};

class CapableCopy {
  public:
    CapableCopy(const std::string& program, const std::string& capability,
                const std::vector<CopyMount>& mounts = {}) {
        namespace fs = std::filesystem;
        std::string folder = (fs::temp_directory_path() / "capable-copy-XXXXXX").string();
        if (!mkdtemp(folder.data())) { // 0700, root's
            error = std::string("no temporary folder: ") + std::strerror(errno);
            return;
        }
        struct stat status {};
        stat(folder.c_str(), &status);
        folderMode = status.st_mode & 07777;
        folderOwner = status.st_uid;
        const std::string copy = folder + "/" + fs::path(program).filename().string();
        std::error_code failed;
        fs::copy_file(program, copy, failed);
        const std::string command = "PATH=/usr/sbin:/usr/bin:/sbin:/bin setcap " + capability +
                                    " '" + copy + "' >/dev/null 2>&1";
        if (failed)
            error = "cannot copy " + program + ": " + failed.message();
        else if (std::system(command.c_str()) != 0)
            error = "setcap failed on " + folder + " (no setcap, or no extended attributes?)";
        else if ((fd = open(copy.c_str(), O_PATH | O_CLOEXEC)) < 0)
            error = "cannot open " + copy + ": " + std::strerror(errno);
        // Bound while its folder is there: the kernel binds a path of this namespace, not a
        // descriptor opened before it.
        for (const CopyMount& at : mounts) {
            if (!error.empty())
                break;
            if (mount(copy.c_str(), at.target.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
                (at.nosuid && mount(nullptr, at.target.c_str(), nullptr,
                                    MS_REMOUNT | MS_BIND | MS_NOSUID, nullptr) != 0))
                error = "cannot bind it at " + at.target + ": " + std::strerror(errno);
        }
        fs::remove_all(folder, failed);
    }
    ~CapableCopy() {
        if (fd >= 0)
            close(fd);
    }
    CapableCopy(const CapableCopy&) = delete;
    CapableCopy& operator=(const CapableCopy&) = delete;

    // Empty when the copy is ready.
    const std::string& Error() const { return error; }
    int Fd() const { return fd; }
    // The folder it was made in, as it was then.
    mode_t FolderMode() const { return folderMode; }
    uid_t FolderOwner() const { return folderOwner; }

    // Starts it from this process or a child that execs it itself.
    std::string Path() const { return "/proc/self/fd/" + std::to_string(fd); }

  private:
    int fd = -1;
    mode_t folderMode = 0;
    uid_t folderOwner = 0;
    std::string error;
};
