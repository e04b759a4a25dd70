// SPDX-License-Identifier: MIT
// For tests: the clock that spaces the verdict's announcements.
#pragma once

#include "VerdictAnnouncements.h"

// TAnnouncementClock::now unless a test sets it.
extern TAnnouncementTime (*VerdictNoticeNow)();
