// SPDX-License-Identifier: MIT
// Whether this test process has CAP_SYS_ADMIN in effect, read from /proc (bit 21 of CapEff):
// the kernel hands the whole configuration space only to such a reader.
#pragma once

#include <fstream>
#include <string>

inline bool HoldsSysAdmin() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("CapEff:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> 21) & 1;
    return false;
}
