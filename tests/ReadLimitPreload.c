/* SPDX-License-Identifier: MIT */
/* Gives a fake tree's `config` files the kernel's rule for sysfs: a file this process opened
   without CAP_SYS_ADMIN in effect reads its first 64 bytes only. A descriptor that came from
   elsewhere (the opener's, over a socket) reads whole, as the kernel judges the opener's open.
   Loaded into the real watcher with LD_PRELOAD by tests/watch/found-later-whole. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdarg.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { Tracked = 4096, Start = 64 };
/* Descriptors of `config` files this process opened itself without the capability. */
static unsigned char limited[Tracked];

static int HasSysAdmin(void) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct data[2];
    return syscall(SYS_capget, &header, data) == 0 &&
           (data[CAP_SYS_ADMIN / 32].effective & (1u << (CAP_SYS_ADMIN % 32))) != 0;
}

static int IsConfig(const char* path) {
    const size_t length = strlen(path);
    return length >= 7 && strcmp(path + length - 7, "/config") == 0;
}

static int Opened(int fd, const char* path) {
    if (fd >= 0 && fd < Tracked)
        limited[fd] = IsConfig(path) && !HasSysAdmin();
    return fd;
}

static int (*RealOpen(void))(const char*, int, ...) {
    static int (*real)(const char*, int, ...);
    if (!real)
        real = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    return real;
}

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const mode_t mode = (flags & (O_CREAT | O_TMPFILE)) ? va_arg(args, mode_t) : 0;
    va_end(args);
    return Opened(RealOpen()(path, flags, mode), path);
}

/* The same function under its large-file name. */
int open64(const char* path, int flags, ...) __attribute__((alias("open")));

int close(int fd) {
    static int (*real)(int);
    if (!real)
        real = (int (*)(int))dlsym(RTLD_NEXT, "close");
    if (fd >= 0 && fd < Tracked)
        limited[fd] = 0;
    return real(fd);
}

/* A descriptor number that comes back from elsewhere (recvmsg, dup) is not one of ours: fcntl's
   duplicates are cleared, and recvmsg's get numbers that close() cleared. */
int fcntl(int fd, int command, ...) {
    static int (*real)(int, int, ...);
    if (!real)
        real = (int (*)(int, int, ...))dlsym(RTLD_NEXT, "fcntl");
    va_list args;
    va_start(args, command);
    const long argument = va_arg(args, long);
    va_end(args);
    const int result = real(fd, command, argument);
    if ((command == F_DUPFD || command == F_DUPFD_CLOEXEC) && result >= 0 && result < Tracked)
        limited[result] = fd >= 0 && fd < Tracked && limited[fd];
    return result;
}

static ssize_t Limited(int fd, size_t* count, off_t offset) {
    if (fd < 0 || fd >= Tracked || !limited[fd])
        return -1;
    if (offset >= Start)
        return 0;
    if (offset + (off_t)*count > Start)
        *count = (size_t)(Start - offset);
    return -1;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread");
    if (Limited(fd, &count, offset) == 0)
        return 0;
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    return pread(fd, buffer, count, offset);
}
