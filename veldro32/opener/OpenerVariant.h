/* SPDX-License-Identifier: MIT */
/* The places where the opener's test build differs from the installed one. The opener's
   control flow is the same in both; InstalledVariant.c and TestVariant.c each define these. */
#ifndef VELDRO32_OPENER_VARIANT_H
#define VELDRO32_OPENER_VARIANT_H

#include <stdint.h>

/* Moments at which the test build records the opener's capability sets. */
enum OpenerMoment {
    OpenerStarted, /* the arguments and the socket are checked; nothing is in effect */
    OpenerOpening, /* CAP_SYS_ADMIN is in effect, for the open() alone */
    OpenerDropped, /* every capability is gone */
    OpenerMoments
};

/* The installed build records nothing. */
void NoteCapabilities(enum OpenerMoment moment);

/* The message that goes with the descriptor of a function whose dword 0 is `id`, or NULL when
   that function is not to be handed over. The installed build hands over a Quarnel only. */
const char* GrantMessage(uint32_t id);

/* The folder whose functions it opens: the kernel's in the installed build; in the test build
   VELDRO32_OPENER_TEST_ROOT where that is set (a fake tree of regular files). */
const char* OpenerRoot(void);

/* Whether the opened `fd` is the kernel's word on the function: a file of sysfs, or in the test
   build any regular file of the fake tree. */
int IsKernelFile(int fd);

#endif
