/* SPDX-License-Identifier: MIT */
/* What veldro32-opener and the library that starts it agree on. Plain C, for both. */
#ifndef VELDRO32_OPENER_PROTOCOL_H
#define VELDRO32_OPENER_PROTOCOL_H

/* The opener's file name; it is installed in the same folder as libveldro32. */
#define VELDRO32_OPENER_NAME "veldro32-opener"

/* Its form for the service, which systemd starts for each connection to the service's socket
   (the service's NoNewPrivileges= keeps it from starting the other one). The caller sends
   "0000:bb:dd.f\n" and ends its writing (shutdown SHUT_WR) within VELDRO32_OPENER_REQUEST_MS;
   the answer is the same as below. */
#define VELDRO32_WATCH_OPENER_NAME "morvane-watch-opener"
#define VELDRO32_OPENER_REQUEST_MS 2000

/* The one folder whose functions it opens, fixed when it is built. */
#ifndef VELDRO32_OPENER_ROOT
#define VELDRO32_OPENER_ROOT "/sys/bus/pci/devices"
#endif

/* The caller's end of a Unix socket pair (or the accepted connection), as the opener's standard
   input. On success the opener sends the descriptor (SCM_RIGHTS) with a one-byte message; on a
   refusal it sends its message text and no descriptor. */
#define VELDRO32_OPENER_SOCKET_FD 0

/* Exit statuses. */
enum {
    OpenerGranted = 0,
    /* the function is absent, unreadable, not in sysfs or not a Quarnel; or the connection's peer
       is not the opener's own user */
    OpenerRefused = 1,
    OpenerMisused = 2,      /* wrong arguments or request, or standard input is not a Unix socket */
    OpenerNoCapability = 3, /* started without CAP_SYS_ADMIN: it could open only 64 bytes */
};

/* The longest message it sends. */
#define VELDRO32_OPENER_MESSAGE_MAX 256

#endif
