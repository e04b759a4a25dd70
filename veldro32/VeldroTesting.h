// SPDX-License-Identifier: MIT
// Internal hooks for tests: replace the backend and watch the port accesses.
#pragma once

#include "PortBackend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veldro32::testing {

struct PortAccess {
    bool write = false;
    uint32_t port = 0;
    uint32_t value = 0; // the value written, or the value the read returned
    friend bool operator==(const PortAccess&, const PortAccess&) = default;
};

// Makes `backend` the one every later port access uses, and clears the latched address.
// Passing nullptr makes the library choose again from its settings on the next access.
void InstallBackend(std::unique_ptr<PortBackend> backend);

// While set, every port access (including a read that raised) is appended to *log.
void SetAccessLog(std::vector<PortAccess>* log);

// Starts `path` instead of the opener beside the library; an empty path undoes it.
void SetOpenerPath(const std::string& path);

} // namespace veldro32::testing
