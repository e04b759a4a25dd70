/* SPDX-License-Identifier: MIT */
/* What veldro32-opener and the library that starts it agree on. Plain C, for both. */
#ifndef VELDRO32_OPENER_PROTOCOL_H
#define VELDRO32_OPENER_PROTOCOL_H

/* The opener's file name; it is installed in the same folder as libveldro32. */
#define VELDRO32_OPENER_NAME "veldro32-opener"

/* The one folder whose functions it opens, fixed when it is built. */
#ifndef VELDRO32_OPENER_ROOT
#define VELDRO32_OPENER_ROOT "/sys/bus/pci/devices"
#endif

/* The caller's end of a Unix socket pair, as the opener's standard input. On success the opener
   sends the descriptor (SCM_RIGHTS) with a one-byte message; on a refusal it sends its message
   text and no descriptor. */
#define VELDRO32_OPENER_SOCKET_FD 0

/* Exit statuses. */
enum {
    OpenerGranted = 0,
    OpenerRefused = 1,      /* the function is absent, unreadable, not in sysfs or not a Quarnel */
    OpenerMisused = 2,      /* wrong arguments, or standard input is not a Unix socket */
    OpenerNoCapability = 3, /* started without CAP_SYS_ADMIN: it could open only 64 bytes */
};

/* The longest message it sends. */
#define VELDRO32_OPENER_MESSAGE_MAX 256

#endif
