// SPDX-License-Identifier: MIT
// Files of the source tree (the example buses), found from the build.
#pragma once

#include <string>

inline std::string SourceFile(const std::string& relative) {
    return std::string(MORVANE_SOURCE_DIR) + "/" + relative;
}
