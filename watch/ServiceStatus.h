// SPDX-License-Identifier: MIT
// The watcher's verdict in one line, for `systemctl status` (STATUS=): the worst verdict of its
// boards, and how many of them have it.
#pragma once

#include "WatchState.h"

#include <string>

std::string ServiceStatusText(const TWatchState& state);
