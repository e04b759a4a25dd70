// SPDX-License-Identifier: MIT
#include "CheckedFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Answers with a text: empty for a regular file, else the errno string or a fixed refusal.
std::string NotARegularFile(const std::string& path) {
    const int fd = open(path.c_str(), O_PATH | O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    struct stat status {};
    const bool looked = fstat(fd, &status) == 0;
    // Saved before close(), which may overwrite the errno that fstat left.
    const int error = errno;
    close(fd);
    if (!looked)
        return std::strerror(error);
    return S_ISREG(status.st_mode) ? std::string() : "not a regular file";
}
