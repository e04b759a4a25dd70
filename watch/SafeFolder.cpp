// SPDX-License-Identifier: MIT
#include "SafeFolder.h"

#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The names of `path`, "." and empty names left out.
void Split(const std::string& path, std::deque<std::string>& names, bool atFront) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start && path.compare(start, end - start, ".") != 0)
            parts.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    if (atFront)
        names.insert(names.begin(), parts.begin(), parts.end());
    else
        names.insert(names.end(), parts.begin(), parts.end());
}

bool SharedSticky(const struct stat& folder) {
    return (folder.st_mode & 022) != 0 && (folder.st_mode & S_ISVTX) != 0;
}

// Empty when only root or this user can change what `status` is: its owner is one of them, and a
// folder that others may write to is sticky (as /tmp), so that they cannot swap what root or this
// user made in it. `last`: the folder itself to be written in, which others may not write to at
// all.
std::string Owned(const struct stat& status, const std::string& where, bool last) {
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return where + " belongs to user " + std::to_string(status.st_uid) +
               ", who could swap what is in it";
    if (S_ISDIR(status.st_mode) && (status.st_mode & 022) != 0 && (last || !SharedSticky(status)))
        return where + " may be written to by others than its owner, who could swap what is in it";
    return {};
}

std::string Failed(const std::string& where) {
    return where + ": " + std::strerror(errno);
}

// The folders walked so far, each open, the last one the current folder.
class TWalk {
  public:
    ~TWalk() {
        for (const int fd : fds)
            close(fd);
    }
    int Current() const { return fds.back(); }
    void Enter(int fd) { fds.push_back(fd); }
    void Up() {
        if (fds.size() > 1) {
            close(fds.back());
            fds.pop_back();
        }
    }
    void BackToRoot() {
        while (fds.size() > 1)
            Up();
    }
    int Release() {
        const int fd = fds.back();
        fds.pop_back();
        return fd;
    }

  private:
    std::vector<int> fds;
};

} // namespace

TOpenedFolder OpenSafeFolder(const std::string& path) {
    std::deque<std::string> names;
    if (path.empty() || path[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) == nullptr)
            return {.Fd = -1, .Refused = Failed("the working folder")};
        Split(here, names, false);
    }
    Split(path, names, false);

    TWalk walk;
    const int root = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (root < 0)
        return {.Fd = -1, .Refused = Failed("/")};
    walk.Enter(root);
    struct stat status {};
    if (fstat(root, &status) != 0)
        return {.Fd = -1, .Refused = Failed("/")};
    if (std::string why = Owned(status, "/", names.empty()); !why.empty())
        return {.Fd = -1, .Refused = why};

    bool folderShared = SharedSticky(status); // the current folder: others may add to it
    std::string walked;                       // the path as followed, for the texts
    int links = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        if (name == "..") {
            walk.Up();
            walked = walked.substr(0, walked.rfind('/'));
            folderShared = fstat(walk.Current(), &status) == 0 && SharedSticky(status);
            continue;
        }
        const std::string where = walked + '/' + name;
        if (fstatat(walk.Current(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return {.Fd = -1, .Refused = Failed(where)};
        if (S_ISLNK(status.st_mode)) {
            // Its folder passed, so the link is as root or this user made it, but in a sticky
            // folder that others may write to, where it must be root's or this user's itself.
            if (folderShared)
                if (std::string why = Owned(status, where, false); !why.empty())
                    return {.Fd = -1, .Refused = why};
            if (++links > 40)
                return {.Fd = -1, .Refused = where + ": too many levels of symbolic links"};
            std::string target(PATH_MAX, '\0');
            const ssize_t length =
                readlinkat(walk.Current(), name.c_str(), target.data(), target.size());
            if (length < 0)
                return {.Fd = -1, .Refused = Failed(where)};
            target.resize(static_cast<std::size_t>(length));
            if (target[0] == '/') {
                walk.BackToRoot();
                walked.clear();
                folderShared = fstat(walk.Current(), &status) == 0 && SharedSticky(status);
            }
            Split(target, names, true);
            continue;
        }
        const int fd =
            openat(walk.Current(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return {.Fd = -1, .Refused = Failed(where)};
        walk.Enter(fd);
        if (fstat(fd, &status) != 0)
            return {.Fd = -1, .Refused = Failed(where)};
        if (std::string why = Owned(status, where, names.empty()); !why.empty())
            return {.Fd = -1, .Refused = why};
        folderShared = SharedSticky(status);
        walked = where;
    }
    // Open for reading too where it may be, so that its entries can be flushed to the disk.
    const int readable = openat(walk.Current(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return {.Fd = readable >= 0 ? readable : walk.Release(), .Refused = {}};
}
