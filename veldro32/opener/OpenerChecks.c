/* SPDX-License-Identifier: MIT */
#include "OpenerChecks.h"

#include <linux/magic.h>
#include <string.h>
#include <sys/vfs.h>

static int IsLowerHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

int IsFunctionName(const char* name) {
    /* Length comes first: the fixed indexes below rely on it. */
    if (strnlen(name, FUNCTION_NAME_LENGTH + 1) != FUNCTION_NAME_LENGTH)
        return 0;
    /* Devices end at 1f and functions at 7: 0000:00:1f.7 passes, 0000:00:20.0 fails. */
    return memcmp(name, "0000:", 5) == 0 && IsLowerHex(name[5]) && IsLowerHex(name[6]) &&
           name[7] == ':' && (name[8] == '0' || name[8] == '1') && IsLowerHex(name[9]) &&
           name[10] == '.' && name[11] >= '0' && name[11] <= '7';
}

int IsQuarnelId(uint32_t id) {
    return id == QUARNEL_ID;
}

int IsSysfsFile(int fd) {
    struct statfs where;
    /* A failed fstatfs counts as no, and the short circuit keeps the unset f_type unread. */
    return fstatfs(fd, &where) == 0 && where.f_type == SYSFS_MAGIC;
}
