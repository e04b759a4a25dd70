// SPDX-License-Identifier: MIT
// A copy of a program with the opener's file capability that no other user can reach and that
// nothing leaves behind: made in a folder of root's that only root may enter (0700), given the
// capability there, opened, and then unlinked with its folder. Only this process and what it
// hands the descriptor to can start it, through /proc; the inode goes with the last descriptor,
// however the run ends. Needs root and setcap.
#pragma once

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

// What the package and scripts/setcap-opener give the installed opener.
constexpr const char* InstalledCapability = "cap_sys_admin=p";

class CapableCopy {
  public:
    CapableCopy(const std::string& program, const std::string& capability) {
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
    // Starts it from a child of the calling process that closes its descriptors first (as the
    // library's spawn does). A process that changed its user is not dumpable, and /proc then
    // keeps even its own user out of its descriptors: this makes the caller dumpable again.
    std::string PathForChildren() const {
        prctl(PR_SET_DUMPABLE, 1, 0, 0, 0);
        return "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(fd);
    }

  private:
    int fd = -1;
    mode_t folderMode = 0;
    uid_t folderOwner = 0;
    std::string error;
};
