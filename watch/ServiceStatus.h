// SPDX-License-Identifier: MIT
// The watcher's verdict in one line, for `systemctl status` (STATUS=).
#pragma once

#include "WatchState.h"

#include <string>

std::string ServiceStatusText(const TWatchState& state);
