/* SPDX-License-Identifier: MIT */
/* veldro32-opener: the one part of Morvane with a privilege. Given cap_sys_admin=p as a file
   capability (permitted, not in effect), it raises CAP_SYS_ADMIN into effect for one open() of one
   PCI function's configuration file, read-only, so that the kernel lets the descriptor read the
   whole space; then it drops every capability, and only after that does it read, check or say
   anything. It keeps the descriptor only for a Quarnel's sysfs file, hands it to its caller over
   the Unix socket on its standard input and exits.

   It is asked for one function, "0000:bb:dd.f" in lower-case hex, as its one argument or, in its
   form for the service (morvane-watch-opener), over the connection on its standard input
   (OpenerRequest.h); it reads no environment and no file but that one. Its test build differs
   only as OpenerVariant.h says. */
#define _GNU_SOURCE
#include "OpenerChecks.h"
#include "OpenerProtocol.h"
#include "OpenerRequest.h"
#include "OpenerVariant.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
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

/* Whether the caller's socket is there to take messages as well as the descriptor. */
static int socketChecked;

static int GetCapabilities(struct __user_cap_data_struct data[2]) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return (int)syscall(SYS_capget, &header, data);
}

static int SetCapabilities(struct __user_cap_data_struct data[2]) {
    struct __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    return (int)syscall(SYS_capset, &header, data);
}

/* Puts exactly `capability` into effect (-1: none), keeping the permitted set. */
static int SetEffective(int capability) {
    struct __user_cap_data_struct data[2];
    if (GetCapabilities(data) != 0)
        return -1;
    data[0].effective = data[1].effective = 0;
    if (capability >= 0)
        data[capability / 32].effective = 1u << (capability % 32);
    return SetCapabilities(data);
}

static int Permits(int capability) {
    struct __user_cap_data_struct data[2];
    return GetCapabilities(data) == 0 &&
           (data[capability / 32].permitted & (1u << (capability % 32))) != 0;
}

/* Empties every capability set it can and forbids gaining any back: the bounding set (only when
   it may have CAP_SETPCAP, as root does), the ambient set, then effective, permitted and
   inheritable. Succeeds only when those three read back empty. */
static int DropEverything(void) {
    if (Permits(CAP_SETPCAP) && SetEffective(CAP_SETPCAP) == 0)
        for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
            (void)prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    (void)prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    struct __user_cap_data_struct none[2];
    memset(none, 0, sizeof none);
    if (SetCapabilities(none) != 0)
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

/* Sends `text` to the caller (when the socket is known to be one) and to standard error. Both
   are the caller's and may block as long as the caller likes, so nothing is left to drop by
   then: if the drop fails, the opener ends without a word. */
static void Tell(const char* text) {
    if (DropEverything() != 0)
        _exit(OpenerRefused);
    if (socketChecked)
        (void)send(VELDRO32_OPENER_SOCKET_FD, text, strlen(text), MSG_NOSIGNAL);
    dprintf(STDERR_FILENO, "%s: %s\n", OpenerName, text);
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

static int IsUnixSocket(int fd) {
    struct stat status;
    int domain = 0;
    socklen_t size = sizeof domain;
    return fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
           getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0 && domain == AF_UNIX;
}

/* Opens `path` read-only with CAP_SYS_ADMIN in effect for the open() alone; -1 with errno. */
static int OpenPrivileged(const char* path) {
    if (SetEffective(CAP_SYS_ADMIN) != 0)
        return -1;
    NoteCapabilities(OpenerOpening);
    const int fd = TEMP_FAILURE_RETRY(open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    const int openError = errno;
    (void)SetEffective(-1);
    errno = openError;
    return fd;
}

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
    const ssize_t sent =
        TEMP_FAILURE_RETRY(sendmsg(VELDRO32_OPENER_SOCKET_FD, &header, MSG_NOSIGNAL));
    return sent == (ssize_t)data.iov_len ? 0 : -1;
}

int main(int argc, char** argv) {
    /* Nothing is in effect until the one open() that needs it (a file capability with the
       effective bit, or root, starts with it in effect). */
    if (SetEffective(-1) != 0)
        return Refuse(OpenerRefused, "cannot put its capabilities out of effect: %s",
                      strerror(errno));
    /* Looked at first, so that the caller hears of a refusal; refused after the arguments. */
    socketChecked = IsUnixSocket(VELDRO32_OPENER_SOCKET_FD);
    char name[FUNCTION_NAME_LENGTH + 1];
    const char* refusal = "";
    const int request = TakeRequest(argc, argv, socketChecked, name, &refusal);
    if (request != OpenerGranted)
        return Refuse(request, "%s", refusal);
    if (!Permits(CAP_SYS_ADMIN))
        return Refuse(OpenerNoCapability,
                      "it has no CAP_SYS_ADMIN, so the kernel would give it no more than you get");
    NoteCapabilities(OpenerStarted);

    char path[PATH_MAX];
    const int length = snprintf(path, sizeof path, "%s/%s/config", OpenerRoot(), name);
    if (length < 0 || (size_t)length >= sizeof path)
        return Refuse(OpenerRefused, "the path of %s is too long", name);
    const int fd = OpenPrivileged(path);
    const int openError = errno;

    /* The descriptor already carries what the kernel checks; nothing below needs a privilege. */
    if (DropEverything() != 0)
        return Refuse(OpenerRefused, "cannot drop its capabilities: %s", strerror(errno));
    NoteCapabilities(OpenerDropped);

    if (fd < 0) {
        if (openError == ENOENT || openError == ENODEV || openError == ENXIO)
            return Refuse(OpenerRefused, "%s: no such function", name);
        return Refuse(OpenerRefused, "cannot open %s: %s", path, strerror(openError));
    }
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))
        return Refuse(OpenerRefused, "%s is not a regular file", path);
    /* A file system mounted over the folder (in a namespace of the caller's) is not the kernel's
       word on the function. */
    if (!IsKernelFile(fd))
        return Refuse(OpenerRefused, "%s is not in the kernel's sysfs", path);
    unsigned char first[4];
    const ssize_t got = TEMP_FAILURE_RETRY(pread(fd, first, sizeof first, 0));
    if (got != (ssize_t)sizeof first)
        return Refuse(OpenerRefused, "cannot read dword 0 of %s", name);
    const uint32_t id = (uint32_t)first[0] | (uint32_t)first[1] << 8 | (uint32_t)first[2] << 16 |
                        (uint32_t)first[3] << 24;
    const char* granted = GrantMessage(id);
    if (!granted)
        return Refuse(OpenerRefused, "%s is not a Quarnel (its dword 0 is %08X, not %08X)", name,
                      (unsigned)id, QUARNEL_ID);
    if (SendDescriptor(fd, granted) != 0)
        return Refuse(OpenerRefused, "cannot hand the descriptor over: %s", strerror(errno));
    return OpenerGranted;
}
