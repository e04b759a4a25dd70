// SPDX-License-Identifier: MIT
#include "ReplaceFile.h"

#include "FileErrors.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A read-only file stays as it is, even for a user whose rights would let it be replaced, and a
// folder is never replaced by a file.
bool MayBeReplaced(const std::string& fileName) {
    struct stat status;
    if (lstat(fileName.c_str(), &status) != 0)
        return true; // nothing there, or creating the new file will tell what is wrong
    if (S_ISDIR(status.st_mode))
        return false;
    return !(S_ISREG(status.st_mode) && (status.st_mode & 0222) == 0);
}

std::string FolderOf(const std::string& fileName) {
    const std::size_t slash = fileName.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : fileName.substr(0, slash);
}

// "dir/.name.XXXXXX": hidden, beside the final name, so that the rename stays in one file system.
std::string TemporaryName(const std::string& fileName, std::random_device& random) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    const std::size_t slash = fileName.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    std::string name = fileName.substr(0, base) + "." + fileName.substr(base) + ".";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 2);
    for (int i = 0; i < 6; ++i)
        name += Alphabet[pick(random)];
    return name;
}

// The new file until it has been renamed into place: closed and removed on every other way out.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& fileName) {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = TemporaryName(fileName, random);
            // Mode 0666 through open() rather than mkstemp's 0600: the umask (and any default ACL
            // of the folder) applies as for any file the program creates.
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (fd >= 0 || errno != EEXIST)
                break;
        }
        if (fd < 0)
            throw EFCreateError(fileName);
    }
    ~TemporaryFile() {
        if (fd >= 0)
            close(fd);
        if (!renamed)
            unlink(path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    void Write(std::string_view contents) {
        while (!contents.empty()) {
            const ssize_t written = write(fd, contents.data(), contents.size());
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                throw EWriteError();
            contents.remove_prefix(static_cast<std::size_t>(written));
        }
    }

    void FlushAndClose() {
        if (fsync(fd) != 0)
            throw EWriteError();
        const int closing = fd;
        fd = -1;
        if (close(closing) != 0)
            throw EWriteError();
    }

    // rename() replaces a symbolic link of that name itself; it never writes through it. A name
    // that may not be replaced (an immutable file, another user's file in a sticky folder) is a
    // file that cannot be created.
    void RenameTo(const std::string& fileName) {
        if (rename(path.c_str(), fileName.c_str()) != 0) {
            if (errno == EPERM || errno == EACCES)
                throw EFCreateError(fileName);
            throw EWriteError();
        }
        renamed = true;
    }

  private:
    std::string path;
    int fd = -1;
    bool renamed = false;
};

// While it lives, a write past the process's file-size limit fails with EFBIG, which the save
// reports, instead of ending the program with SIGXFSZ and leaving the temporary file behind.
// The program's own disposition of the signal is put back afterwards.
class FileSizeSignalSetAside {
  public:
    FileSizeSignalSetAside() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore = sigaction(SIGXFSZ, &ignore, &saved) == 0;
    }
    ~FileSizeSignalSetAside() {
        if (restore)
            sigaction(SIGXFSZ, &saved, nullptr);
    }
    FileSizeSignalSetAside(const FileSizeSignalSetAside&) = delete;
    FileSizeSignalSetAside& operator=(const FileSizeSignalSetAside&) = delete;

  private:
    struct sigaction saved {};
    bool restore = false;
};

// Makes the rename itself durable. The file is already in place, so a failure here is not one
// of the save: it only means the folder's entry may not have reached the disk yet.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    fsync(fd);
    close(fd);
}

} // namespace

void ReplaceFile(const std::string& fileName, std::string_view contents) {
    if (!MayBeReplaced(fileName))
        throw EFCreateError(fileName);
    const FileSizeSignalSetAside setAside;
    TemporaryFile file(fileName);
    file.Write(contents);
    file.FlushAndClose();
    file.RenameTo(fileName);
    SyncFolder(FolderOf(fileName));
}
