// SPDX-License-Identifier: MIT
#pragma once

#include <string>
#include <system_error>

namespace veldro32 {

// The system's text for an errno value, as the library's errors quote it.
inline std::string SystemText(int error) {
    return std::system_category().message(error);
}

} // namespace veldro32
