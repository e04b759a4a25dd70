// SPDX-License-Identifier: MIT
// Internal hooks for tests: replace the backend and watch the port accesses. They are built only
// into the library's test build (VELDRO32_TESTING), never into the shipped libveldro32.so.
#pragma once

#include "PortAccess.h"
#include "PortBackend.h"

#include <memory>
#include <string>
#include <vector>

namespace veldro32::testing {

using veldro32::PortAccess;

// Makes `backend` the one every later port access uses, and clears the latched address.
// Passing nullptr makes the library choose again from its settings on the next access.
void InstallBackend(std::unique_ptr<PortBackend> backend);

// While set, every port access (including a read that raised) is appended to *log.
void SetAccessLog(std::vector<PortAccess>* log);

// Starts `path` instead of the opener beside the library; an empty path undoes it.
void SetOpenerPath(const std::string& path);

} // namespace veldro32::testing
