// SPDX-License-Identifier: MIT
// One port access as the bridge records it while a test has set a log (VeldroTesting.h).
#pragma once

#include <cstdint>

namespace veldro32 {

struct PortAccess {
    bool write = false;
    uint32_t port = 0;
    uint32_t value = 0; // the value written, or the value the read returned
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

} // namespace veldro32
