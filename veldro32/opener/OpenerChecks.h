/* SPDX-License-Identifier: MIT */
/* The opener's checks of what it is asked for and of what it opened: plain functions, so that a
   test can call the very code the opener runs. */
#ifndef VELDRO32_OPENER_CHECKS_H
#define VELDRO32_OPENER_CHECKS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The length of "0000:bb:dd.f". */
#define FUNCTION_NAME_LENGTH 12

/* Dword 0 of a Quarnel: device ID 7A31h, vendor ID 58C2h. */
#define QUARNEL_ID 0x7A3158C2u

/* "0000:bb:dd.f" exactly: domain 0000, any bus, device 00-1f, function 0-7, lower-case hex. */
int IsFunctionName(const char* name);

/* Whether `id`, a function's dword 0, is a Quarnel's: vendor and device both. */
int IsQuarnelId(uint32_t id);

/* Whether `fd` is a file of the kernel's sysfs, and not of a file system mounted over it. */
int IsSysfsFile(int fd);

#ifdef __cplusplus
}
#endif

#endif
