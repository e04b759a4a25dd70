// SPDX-License-Identifier: MIT
#include "ReplaceFile.h"

#include "FileErrors.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What the name held before the save: a regular file's status, kept for the new file.
struct TOldFile {
    bool exists = false;
    bool regular = false;
    struct stat status {};
};

TOldFile LookAt(const std::string& fileName) {
    TOldFile old;
    old.exists = lstat(fileName.c_str(), &old.status) == 0;
    old.regular = old.exists && S_ISREG(old.status.st_mode);
    return old;
}

// A save may replace only what it could have written: never a folder, never a read-only file
// (not even for a user whose rights would let it be replaced), never a file the user may not
// write. A symbolic link is replaced, not followed, so its target does not count.
bool MayBeReplaced(const std::string& fileName, const TOldFile& old) {
    if (!old.exists)
        return true; // creating the new file will tell what is wrong, if anything
    if (S_ISDIR(old.status.st_mode))
        return false;
    if (!old.regular)
        return true;
    return (old.status.st_mode & 0222) != 0 &&
           faccessat(AT_FDCWD, fileName.c_str(), W_OK, AT_EACCESS) == 0;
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

void WriteAll(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(fd, contents.data(), contents.size()));
        if (written <= 0)
            throw EWriteError();
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
}

class TFileDescriptor {
  public:
    explicit TFileDescriptor(int fd) : fd(fd) {}
    ~TFileDescriptor() {
        if (fd >= 0)
            close(fd);
    }
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    int Get() const { return fd; }
    void Reset(int newFd) {
        if (const int old = std::exchange(fd, newFd); old >= 0)
            close(old);
    }
    // Closes now, so that the error of a late write shows; true when it succeeded.
    bool Close() { return close(std::exchange(fd, -1)) == 0; }

  private:
    int fd;
};

// For a folder that takes no new file, or does not let the name be replaced, while the file
// itself is writable: the file is written where it is, as opening it for writing would. The
// file-size limit is checked and the room for the contents taken first, so a limit or a full
// disk leaves the old file as it was; only a failure of the write itself (an I/O error) leaves
// it partly overwritten.
void WriteInPlace(const std::string& fileName, std::string_view contents) {
    TFileDescriptor file(open(fileName.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (file.Get() < 0 || fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        throw EFCreateError(fileName);
    const auto size = static_cast<off_t>(contents.size());
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        contents.size() > limit.rlim_cur)
        throw EWriteError(); // the write would stop at the limit, part way through
    if (size > 0 && fallocate(file.Get(), 0, 0, size) != 0 && errno != EOPNOTSUPP)
        throw EWriteError();
    WriteAll(file.Get(), contents);
    if (ftruncate(file.Get(), size) != 0 || fsync(file.Get()) != 0 || !file.Close())
        throw EWriteError();
}

// The new file until it has been renamed into place: closed and removed on every other way out.
class TTemporaryFile {
  public:
    explicit TTemporaryFile(const std::string& fileName) {
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = TemporaryName(fileName, random);
            // Mode 0666 through open() rather than mkstemp's 0600: the umask (and any default ACL
            // of the folder) applies as for any file the program creates.
            file.Reset(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
            if (file.Get() >= 0 || errno != EEXIST)
                break;
        }
    }
    ~TTemporaryFile() {
        if (!renamed)
            unlink(path.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // False when the folder takes no new file.
    bool Created() const { return file.Get() >= 0; }

    // The old file's owner and group where the process may give them away, and then its
    // permissions. Where the new file stays the process's own, the old file's permissions are
    // another owner's choice (a file planted 0666 in a shared folder): the new file keeps those
    // of any file the process creates. Set-user-ID, set-group-ID and sticky bits are not carried
    // over to a text file.
    void TakeOwnerAndMode(const struct stat& old) {
        // The old mode only with the old owner and group: given to another group, it would hand
        // that group what the old one was allowed.
        if (fchown(file.Get(), old.st_uid, old.st_gid) != 0 &&
            (old.st_uid != geteuid() ||
             fchown(file.Get(), static_cast<uid_t>(-1), old.st_gid) != 0))
            return;
        if (fchmod(file.Get(), old.st_mode & 0777) != 0)
            throw EWriteError();
    }

    void Write(std::string_view contents) { WriteAll(file.Get(), contents); }

    void FlushAndClose() {
        if (fsync(file.Get()) != 0 || !file.Close())
            throw EWriteError();
    }

    // rename() replaces a symbolic link of that name itself; it never writes through it. False
    // when the folder does not let the name be replaced (an immutable file, another user's file
    // in a sticky folder).
    bool RenameTo(const std::string& fileName) {
        if (rename(path.c_str(), fileName.c_str()) != 0) {
            if (errno == EPERM || errno == EACCES)
                return false;
            throw EWriteError();
        }
        renamed = true;
        return true;
    }

  private:
    std::string path;
    TFileDescriptor file{-1};
    bool renamed = false;
};

// While it lives, a write past the process's file-size limit fails with EFBIG, which the save
// reports, instead of ending the program with SIGXFSZ and leaving the temporary file behind.
// The program's own disposition of the signal is put back afterwards.
class TFileSizeSignalSetAside {
  public:
    TFileSizeSignalSetAside() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        restore = sigaction(SIGXFSZ, &ignore, &saved) == 0;
    }
    ~TFileSizeSignalSetAside() {
        if (restore)
            sigaction(SIGXFSZ, &saved, nullptr);
    }
    TFileSizeSignalSetAside(const TFileSizeSignalSetAside&) = delete;
    TFileSizeSignalSetAside& operator=(const TFileSizeSignalSetAside&) = delete;

  private:
    struct sigaction saved {};
    bool restore = false;
};

// Makes the rename itself durable. The file is already in place, so a failure here is not one
// of the save: it only means the folder's entry may not have reached the disk yet.
void SyncFolder(const std::string& folder) {
    const TFileDescriptor handle(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (handle.Get() >= 0)
        fsync(handle.Get());
}

} // namespace

void ReplaceFile(const std::string& fileName, std::string_view contents) {
    const TOldFile old = LookAt(fileName);
    if (!MayBeReplaced(fileName, old))
        throw EFCreateError(fileName);
    const TFileSizeSignalSetAside setAside;
    {
        TTemporaryFile file(fileName);
        if (file.Created()) {
            if (old.regular)
                file.TakeOwnerAndMode(old.status);
            file.Write(contents);
            file.FlushAndClose();
            if (file.RenameTo(fileName)) {
                SyncFolder(FolderOf(fileName));
                return;
            }
        }
    } // the new file is removed here: writing in place must not need room for both copies
    if (!old.regular)
        throw EFCreateError(fileName);
    WriteInPlace(fileName, contents);
}
