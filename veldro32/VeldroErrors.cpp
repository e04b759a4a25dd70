// SPDX-License-Identifier: MIT
#include "VeldroErrors.h"

// Each destructor is its class's key function, anchoring the vtable here.
EPrivilege::~EPrivilege() = default;
EInvalidPort::~EInvalidPort() = default;
EBusFileError::~EBusFileError() = default;
EConfigAccess::~EConfigAccess() = default;
