// SPDX-License-Identifier: MIT
#include "WriteTextfile.h"

#include "SafeFolder.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// ".name.XXXXXX", beside the final name, so that the rename stays in one file system.
std::string TemporaryName(const std::string& name, std::random_device& random) {
    static constexpr char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof Alphabet - 2);
    std::string temporary = '.' + name + '.';
    for (int i = 0; i < 6; ++i)
        temporary += Alphabet[pick(random)];
    return temporary;
}

} // namespace

TTextfileWriter::TTextfileWriter(std::string path) : path(std::move(path)) {
    const std::size_t slash = this->path.rfind('/');
    name = slash == std::string::npos ? this->path : this->path.substr(slash + 1);
}

TTextfileWriter::~TTextfileWriter() {
    Forget();
}

void TTextfileWriter::Forget() {
    if (folder >= 0)
        close(folder);
    folder = -1;
}

std::string TTextfileWriter::Write(std::string_view contents) {
    if (name.empty() || name == "." || name == "..")
        return "the path names no file";
    if (folder < 0) {
        const std::size_t slash = path.rfind('/');
        const std::string folderPath = slash == std::string::npos ? "."
                                       : slash == 0               ? "/"
                                                                  : path.substr(0, slash);
        TOpenedFolder opened = OpenSafeFolder(folderPath);
        if (opened.Fd < 0)
            return opened.Refused;
        folder = opened.Fd;
    }
    std::random_device random;
    std::string temporary;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temporary = TemporaryName(name, random);
        fd = openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                    0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        std::string why = std::strerror(errno);
        Forget();
        return why;
    }
    int error = WriteAndSync(fd, contents);
    // close() reports a late write error on some file systems.
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && renameat(folder, temporary.c_str(), folder, name.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlinkat(folder, temporary.c_str(), 0);
        Forget();
        return std::strerror(error);
    }
    (void)fsync(folder); // the rename on the disk too, where the folder could be opened to read
    return {};
}
