/* SPDX-License-Identifier: MIT */
/* The opener's test build, never installed: it hands over any function (a test machine has no
   Quarnel), its message is the capability sets it had at each moment, from /proc, and it may
   serve a fake tree (VELDRO32_OPENER_TEST_ROOT) instead of the kernel's. */
#include "OpenerChecks.h"
#include "OpenerProtocol.h"
#include "OpenerVariant.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static const char* const MomentNames[OpenerMoments] = {"started", "opening", "dropped"};
static char Noted[OpenerMoments][320];

/* The "Cap...:" and "NoNewPrivs:" lines of /proc/self/status, joined by spaces. */
void NoteCapabilities(enum OpenerMoment moment) {
    char status[4096];
    char* out = Noted[moment];
    const size_t size = sizeof Noted[moment];
    out[0] = '\0';
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    ssize_t got = read(fd, status, sizeof status - 1);
    close(fd);
    if (got <= 0)
        return;
    status[got] = '\0';
    for (char* line = strtok(status, "\n"); line; line = strtok(NULL, "\n"))
        if (strncmp(line, "Cap", 3) == 0 || strncmp(line, "NoNewPrivs:", 11) == 0) {
            strncat(out, line, size - strlen(out) - 1);
            strncat(out, " ", size - strlen(out) - 1);
        }
}

/* "started: <lines>| opening: <lines>| dropped: <lines>" */
const char* GrantMessage(uint32_t id) {
    static char report[sizeof Noted + 64];
    (void)id;
    report[0] = '\0';
    for (int moment = 0; moment < OpenerMoments; ++moment)
        snprintf(report + strlen(report), sizeof report - strlen(report), "%s%s: %s",
                 moment ? "| " : "", MomentNames[moment], Noted[moment]);
    return report;
}

static const char* TestRoot(void) {
    const char* root = getenv("VELDRO32_OPENER_TEST_ROOT");
    return root && *root ? root : NULL;
}

const char* OpenerRoot(void) {
    return TestRoot() ? TestRoot() : VELDRO32_OPENER_ROOT;
}

int IsKernelFile(int fd) {
    struct stat status;
    if (TestRoot())
        return fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
    return IsSysfsFile(fd);
}
