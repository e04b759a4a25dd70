/* SPDX-License-Identifier: MIT */
/* A stand-in for veldro32-opener, for the library's checks of what an opener hands over. Started
   as the opener is (a function's name as its one argument, the library's socket as standard
   input), it hands over that function's sysfs file in the way its own file name says, with the
   opener's message and status for a grant:
     read-only, read-write, write-only   the function's config file, opened so
     folder                              the function's folder
   or, named "inheritance", refuses with a description of what it was started with: its open
   descriptors and the names of its environment variables. */
#define _GNU_SOURCE
#include "OpenerProtocol.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

extern char** environ;

/* "0 unix socket rw, 1 /dev/null w, … | environment: PATH HOME" ("environment: empty"). */
static int DescribeInheritance(void) {
    char text[VELDRO32_OPENER_MESSAGE_MAX * 4] = "";
    size_t used = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFL);
        if (flags < 0)
            continue;
        const char* mode = (flags & O_ACCMODE) == O_RDONLY   ? "r"
                           : (flags & O_ACCMODE) == O_WRONLY ? "w"
                                                             : "rw";
        char what[PATH_MAX] = "";
        struct stat status;
        int domain = 0;
        socklen_t size = sizeof domain;
        if (fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
            getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) == 0)
            snprintf(what, sizeof what, "%s socket", domain == AF_UNIX ? "unix" : "other");
        else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
            const ssize_t got = readlink(link, what, sizeof what - 1);
            what[got > 0 ? got : 0] = '\0';
        }
        used += (size_t)snprintf(text + used, sizeof text - used, "%s%d %s %s", used ? ", " : "",
                                 fd, what, mode);
        if (used >= sizeof text)
            return OpenerRefused;
    }
    used += (size_t)snprintf(text + used, sizeof text - used, " | environment:%s",
                             environ && environ[0] ? "" : " empty");
    for (char** variable = environ; variable && *variable && used < sizeof text; ++variable)
        used += (size_t)snprintf(text + used, sizeof text - used, " %.*s",
                                 (int)strcspn(*variable, "="), *variable);
    (void)send(VELDRO32_OPENER_SOCKET_FD, text, strnlen(text, sizeof text), MSG_NOSIGNAL);
    return OpenerRefused;
}

static int OpenAsNamed(const char* way, const char* name) {
    char path[sizeof VELDRO32_OPENER_ROOT + 64];
    const int folder = strcmp(way, "folder") == 0;
    snprintf(path, sizeof path, "%s/%s%s", VELDRO32_OPENER_ROOT, name, folder ? "" : "/config");
    int flags = O_RDONLY;
    if (strcmp(way, "read-write") == 0)
        flags = O_RDWR;
    else if (strcmp(way, "write-only") == 0)
        flags = O_WRONLY;
    return open(path, flags | O_CLOEXEC);
}

int main(int argc, char** argv) {
    if (argc != 2)
        return OpenerMisused;
    const char* slash = strrchr(argv[0], '/');
    if (strcmp(slash ? slash + 1 : argv[0], "inheritance") == 0)
        return DescribeInheritance();
    const int fd = OpenAsNamed(slash ? slash + 1 : argv[0], argv[1]);
    if (fd < 0)
        return OpenerRefused;
    _Alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof fd)];
    struct iovec granted = {"+", 1};
    struct msghdr message = {.msg_iov = &granted,
                             .msg_iovlen = 1,
                             .msg_control = control,
                             .msg_controllen = sizeof control};
    struct cmsghdr* rights = CMSG_FIRSTHDR(&message);
    *rights = (struct cmsghdr){
        .cmsg_len = CMSG_LEN(sizeof fd), .cmsg_level = SOL_SOCKET, .cmsg_type = SCM_RIGHTS};
    memcpy(CMSG_DATA(rights), &fd, sizeof fd);
    return sendmsg(VELDRO32_OPENER_SOCKET_FD, &message, MSG_NOSIGNAL) == 1 ? OpenerGranted
                                                                           : OpenerRefused;
}
