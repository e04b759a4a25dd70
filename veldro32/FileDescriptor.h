// SPDX-License-Identifier: MIT
// An open file descriptor, closed when it goes out of scope.
#pragma once

#include <utility>

#include <unistd.h>

namespace veldro32 {

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd = -1) : fd(fd) {}
    ~FileDescriptor() {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int Get() const { return fd; }
    // Hands the descriptor over; it is no longer closed here.
    int Release() { return std::exchange(fd, -1); }
    // Closes the descriptor held, if any, and holds `newFd` instead.
    void Reset(int newFd = -1) {
        if (const int old = std::exchange(fd, newFd); old >= 0)
            ::close(old);
    }

  private:
    int fd;
};

} // namespace veldro32
