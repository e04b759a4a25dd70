/* SPDX-License-Identifier: MIT */
/* A stand-in for veldro32-opener, for the library's checks of what an opener hands over. Started
   as the opener is (a function's name as its one argument, the library's socket as standard
   input), it hands over that function's sysfs file in the way its own file name says, with the
   opener's message and status for a grant:
     read-only, read-write, write-only   the function's config file, opened so
     folder                              the function's folder */
#define _GNU_SOURCE
#include "OpenerProtocol.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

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
