/* SPDX-License-Identifier: MIT */
/* Preloaded into the watcher for a test on this machine's real bus, which has no Quarnel: a read
   of dword 0 of 0000:00:00.0's sysfs `config` file answers 7A3158C2, so discovery takes the host
   bridge for the board; every other byte, and every other file, is read from the kernel as it is.
   The snapshot then needs the host bridge's whole real configuration space. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <unistd.h>

static const char HostBridge[] = "/0000:00:00.0/config";

static int IsHostBridge(int fd) {
    char link[64], target[512];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length < (ssize_t)(sizeof HostBridge - 1))
        return 0;
    target[length] = '\0';
    return strcmp(target + length - (sizeof HostBridge - 1), HostBridge) == 0;
}

ssize_t pread64(int fd, void* buffer, size_t count, off_t offset) {
    static ssize_t (*real)(int, void*, size_t, off_t);
    if (!real)
        real = (ssize_t(*)(int, void*, size_t, off_t))dlsym(RTLD_NEXT, "pread64");
    const ssize_t got = real(fd, buffer, count, offset);
    if (got == 4 && offset == 0 && IsHostBridge(fd)) {
        static const unsigned char Quarnel[4] = {0xC2, 0x58, 0x31, 0x7A};
        memcpy(buffer, Quarnel, sizeof Quarnel);
    }
    return got;
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    return pread64(fd, buffer, count, offset);
}
