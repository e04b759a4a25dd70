/* SPDX-License-Identifier: MIT */
/* The installed opener: a Quarnel only, and nothing recorded. */
#include "OpenerChecks.h"
#include "OpenerProtocol.h"
#include "OpenerVariant.h"

#include <stddef.h>

void NoteCapabilities(enum OpenerMoment moment) {
    (void)moment;
}

const char* GrantMessage(uint32_t id) {
    return IsQuarnelId(id) ? "+" : NULL;
}

const char* OpenerRoot(void) {
    return VELDRO32_OPENER_ROOT;
}

int IsKernelFile(int fd) {
    return IsSysfsFile(fd);
}
