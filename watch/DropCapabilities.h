// SPDX-License-Identifier: MIT
// Giving up every capability for good, once the board's configuration file is open.
#pragma once

#include <string>

// For a process that holds any capability (root, or a service given one): sets no_new_privs (no
// later exec can gain a capability, by file capability or as root), drops from the bounding set
// what the process may drop, clears the ambient set and then the effective, permitted and
// inheritable sets. An open descriptor keeps what it was opened with: the kernel decides at
// open() how much of a configuration space a descriptor reads. A process that holds none is
// left as it is, so the library may still start its opener for it later. Returns an empty text
// when no capability is left, else what went wrong.
std::string DropCapabilities();
