// SPDX-License-Identifier: MIT
#include "WriteTextfile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "dir/.name.XXXXXX", as mkostemp wants it: beside the final name, so the rename stays in one
// file system.
std::string TemporaryTemplate(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, base) + '.' + path.substr(base) + ".XXXXXX";
}

// 0, or the errno of the first step that failed.
int WriteAndSync(int fd, std::string_view contents) {
    while (!contents.empty()) {
        const ssize_t written = TEMP_FAILURE_RETRY(write(fd, contents.data(), contents.size()));
        if (written < 0)
            return errno;
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    // Readable by the collector whatever the umask, and by nobody else for writing.
    if (fchmod(fd, 0644) != 0 || fsync(fd) != 0)
        return errno;
    return 0;
}

} // namespace

int WriteTextfile(const std::string& path, std::string_view contents) {
    std::string temporary = TemporaryTemplate(path);
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = WriteAndSync(fd, contents);
    // close() reports a late write error on some file systems.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0)
        unlink(temporary.c_str());
    return error;
}
