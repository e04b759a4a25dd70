/* SPDX-License-Identifier: MIT */
/* The request over the connection that systemd accepted on the service's socket and gave as
   standard input (Accept=yes, StandardInput=socket): "0000:bb:dd.f\n", then the end of the
   caller's writing, within VELDRO32_OPENER_REQUEST_MS. Only a peer of the opener's own user
   (the service's) is served; the socket's mode keeps others out too. */
#define _GNU_SOURCE
#include "OpenerProtocol.h"
#include "OpenerRequest.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

const char OpenerName[] = VELDRO32_WATCH_OPENER_NAME;

static long long NowMs(void) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

/* Reads until the caller ends its writing; at most `size` bytes (one more than a request, to
   tell an overlong one). The count read, -1 on an error, -2 when the time ran out. */
static long ReadRequest(char* buffer, long size) {
    const long long deadline = NowMs() + VELDRO32_OPENER_REQUEST_MS;
    long got = 0;
    for (;;) {
        const long long left = deadline - NowMs();
        if (left <= 0)
            return -2;
        struct pollfd watched = {VELDRO32_OPENER_SOCKET_FD, POLLIN, 0};
        const int ready = poll(&watched, 1, (int)left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return -1;
        if (ready == 0)
            return -2;
        const ssize_t part =
            recv(VELDRO32_OPENER_SOCKET_FD, buffer + got, (size_t)(size - got), MSG_DONTWAIT);
        if (part < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (part < 0)
            return -1;
        if (part == 0)
            return got;
        got += part;
        if (got == size)
            return got;
    }
}

int TakeRequest(int argc, char** argv, int isSocket, char name[FUNCTION_NAME_LENGTH + 1],
                const char** refusal) {
    (void)argv;
    if (!isSocket) {
        *refusal = "standard input is not the connection to serve (systemd gives it: Accept=yes, "
                   "StandardInput=socket)";
        return OpenerMisused;
    }
    if (argc != 1) {
        *refusal = "takes no argument: the function comes over the connection";
        return OpenerMisused;
    }
    struct ucred peer;
    socklen_t size = sizeof peer;
    if (getsockopt(VELDRO32_OPENER_SOCKET_FD, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
        size != sizeof peer) {
        *refusal = "cannot tell who is at the other end of the connection";
        return OpenerRefused;
    }
    if (peer.uid != getuid()) {
        *refusal = "serves its own user's processes only (the service's), and the caller runs as "
                   "another";
        return OpenerRefused;
    }
    char request[FUNCTION_NAME_LENGTH + 2];
    const long got = ReadRequest(request, (long)sizeof request);
    if (got == -2) {
        *refusal = "the request did not end in time (\"0000:bb:dd.f\\n\", then the end of writing)";
        return OpenerMisused;
    }
    if (got < 0) {
        *refusal = "cannot read the request";
        return OpenerMisused;
    }
    if (got != FUNCTION_NAME_LENGTH + 1 || request[FUNCTION_NAME_LENGTH] != '\n') {
        *refusal = "the request is not one line \"0000:bb:dd.f\\n\"";
        return OpenerMisused;
    }
    request[FUNCTION_NAME_LENGTH] = '\0';
    /* The bytes before the line break may hold a zero: IsFunctionName wants all twelve. */
    if (memchr(request, '\0', FUNCTION_NAME_LENGTH) != NULL || !IsFunctionName(request)) {
        *refusal = "the request is not a function name 0000:bb:dd.f (lower-case hex, device "
                   "00-1f, function 0-7)";
        return OpenerMisused;
    }
    memcpy(name, request, FUNCTION_NAME_LENGTH + 1);
    return OpenerGranted;
}
