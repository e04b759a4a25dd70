/* SPDX-License-Identifier: MIT */
/* veldro32-opener: the one part of Morvane with a privilege. Given cap_sys_admin=ep as a file
   capability, it opens one PCI function's configuration file read-only, so that the kernel lets
   the descriptor read the whole space; it keeps that only for a Quarnel, drops every capability,
   hands the descriptor to its caller over the Unix socket on its standard input and exits.

   It takes exactly one argument, "0000:bb:dd.f" in lower-case hex, reads no environment and no
   file but that one. Built with VELDRO32_OPENER_FOR_TESTS it accepts any function and reports
   its capability sets before and after the drop; that build is never installed. */
#define _GNU_SOURCE
#include "OpenerProtocol.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#define QUARNEL_ID 0x7A3158C2u
#define NAME_LENGTH 12 /* "0000:bb:dd.f" */

/* Whether the caller's socket is there to take messages as well as the descriptor. */
static int socketChecked;

/* Sends `text` to the caller (when the socket is known to be one) and to standard error. */
static void Tell(const char* text) {
    if (socketChecked)
        (void)send(VELDRO32_OPENER_SOCKET_FD, text, strlen(text), MSG_NOSIGNAL);
    dprintf(STDERR_FILENO, VELDRO32_OPENER_NAME ": %s\n", text);
}

static int Refuse(int status, const char* format, ...) __attribute__((format(printf, 2, 3)));
static int Refuse(int status, const char* format, ...) {
    char text[VELDRO32_OPENER_MESSAGE_MAX];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Tell(text);
    return status;
}

static int IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

/* "0000:bb:dd.f" exactly: domain 0000, any bus, device 00-1f, function 0-7. */
static int IsFunctionName(const char* name) {
    if (strnlen(name, NAME_LENGTH + 1) != NAME_LENGTH)
        return 0;
    return memcmp(name, "0000:", 5) == 0 && IsLowerHex(name[5]) && IsLowerHex(name[6]) &&
           name[7] == ':' && (name[8] == '0' || name[8] == '1') && IsLowerHex(name[9]) &&
           name[10] == '.' && name[11] >= '0' && name[11] <= '7';
}

static int IsUnixSocket(int fd) {
    struct stat status;
    int domain = 0;
    socklen_t size = sizeof domain;
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
           getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

static int GetCapabilities(struct __user_cap_data_struct data[2]) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return (int)syscall(SYS_capget, &header, data);
}

static int HasSysAdmin(void) {
    struct __user_cap_data_struct data[2];
    return GetCapabilities(data) == 0 && (data[0].effective & (1u << CAP_SYS_ADMIN)) != 0;
}

/* Empties every capability set it can and forbids gaining any back: the bounding set (only when
   it has CAP_SETPCAP, as root does), the ambient set, then effective, permitted and inheritable.
   Succeeds only when those three read back empty. */
static int DropEverything(void) {
    for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
        (void)prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    struct __user_cap_data_struct none[2];
    memset(none, 0, sizeof none);
    if (syscall(SYS_capset, &header, none) != 0)
        return -1;
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return -1;
    struct __user_cap_data_struct left[2];
    if (GetCapabilities(left) != 0)
        return -1;
    for (int i = 0; i < 2; ++i)
        if (left[i].effective || left[i].permitted || left[i].inheritable) {
            errno = EPERM;
            return -1;
        }
    return 0;
}

#ifdef VELDRO32_OPENER_FOR_TESTS
/* The "Cap...:" and "NoNewPrivs:" lines of /proc/self/status, joined by spaces. */
static void CapabilityLines(char* out, size_t size) {
    char status[4096];
    out[0] = '\0';
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t got = read(fd, status, sizeof status - 1);
    close(fd);
    if (got <= 0)
        return;
    status[got] = '\0';
    for (char* line = strtok(status, "\n"); line; line = strtok(NULL, "\n"))
        if (strncmp(line, "Cap", 3) == 0 || strncmp(line, "NoNewPrivs:", 11) == 0) {
            strncat(out, line, size - strlen(out) - 1);
            strncat(out, " ", size - strlen(out) - 1);
        }
}
#endif

/* Sends `fd` with a message that says the hand-over worked. */
static int SendDescriptor(int fd, const char* message) {
    union { /* aligned for the cmsghdr at its start */
        char bytes[CMSG_SPACE(sizeof(int))];
        struct cmsghdr header;
    } control;
    memset(&control, 0, sizeof control);
    struct iovec data = {(void*)message, strlen(message)};
    struct msghdr header = {0};
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control.bytes;
    header.msg_controllen = sizeof control;
    struct cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof fd);
    memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    ssize_t sent;
    do
        sent = sendmsg(VELDRO32_OPENER_SOCKET_FD, &header, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent == (ssize_t)data.iov_len ? 0 : -1;
}

int main(int argc, char** argv) {
    /* Looked at first, so that the caller hears of a refusal; refused after the arguments. */
    socketChecked = IsUnixSocket(VELDRO32_OPENER_SOCKET_FD);
    if (argc != 2)
        return Refuse(OpenerMisused,
                      "takes exactly one argument, a function name such as 0000:03:00.0");
    const char* name = argv[1];
    /* The name is not echoed: it may be anything, terminal controls included. */
    if (!IsFunctionName(name))
        return Refuse(OpenerMisused, "the argument is not a function name 0000:bb:dd.f (lower-case "
                                     "hex, device 00-1f, function 0-7)");
    if (!socketChecked)
        return Refuse(OpenerMisused,
                      "standard input is not a Unix socket to hand the descriptor over on");
    if (!HasSysAdmin())
        return Refuse(OpenerNoCapability,
                      "it has no CAP_SYS_ADMIN, so the kernel would give it no more than you get");

    char path[sizeof VELDRO32_OPENER_ROOT + NAME_LENGTH + sizeof "/config"];
    snprintf(path, sizeof path, "%s/%s/config", VELDRO32_OPENER_ROOT, name);
    int fd;
    do
        fd = open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    const int openError = errno;

#ifdef VELDRO32_OPENER_FOR_TESTS
    char before[1024], after[1024];
    CapabilityLines(before, sizeof before);
#endif
    /* The descriptor already carries what the kernel checks; nothing below needs a privilege. */
    if (DropEverything() != 0)
        return Refuse(OpenerRefused, "cannot drop its capabilities: %s", strerror(errno));
#ifdef VELDRO32_OPENER_FOR_TESTS
    CapabilityLines(after, sizeof after);
#endif

    if (fd < 0) {
        if (openError == ENOENT || openError == ENODEV || openError == ENXIO)
            return Refuse(OpenerRefused, "%s: no such function", name);
        return Refuse(OpenerRefused, "cannot open %s: %s", path, strerror(openError));
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return Refuse(OpenerRefused, "%s is not a regular file", path);
    unsigned char first[4];
    ssize_t got;
    do
        got = pread(fd, first, sizeof first, 0);
    while (got < 0 && errno == EINTR);
    if (got != (ssize_t)sizeof first)
        return Refuse(OpenerRefused, "cannot read dword 0 of %s", name);
    const uint32_t id = (uint32_t)first[0] | (uint32_t)first[1] << 8 | (uint32_t)first[2] << 16 |
                        (uint32_t)first[3] << 24;
#ifdef VELDRO32_OPENER_FOR_TESTS
    (void)id;
    char report[sizeof before + sizeof after + 16];
    snprintf(report, sizeof report, "before: %s| after: %s", before, after);
    const char* granted = report;
#else
    if (id != QUARNEL_ID)
        return Refuse(OpenerRefused, "%s is not a Quarnel (its dword 0 is %08X, not %08X)", name,
                      (unsigned)id, QUARNEL_ID);
    const char* granted = "+";
#endif
    if (SendDescriptor(fd, granted) != 0)
        return Refuse(OpenerRefused, "cannot hand the descriptor over: %s", strerror(errno));
    return OpenerGranted;
}
