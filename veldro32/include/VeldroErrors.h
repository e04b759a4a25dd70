// SPDX-License-Identifier: MIT
// Exceptions raised by the port-I/O library. Each class's name is what an error text shows.
// Their destructors are defined in the library, so their type information and vtables live there
// alone and a catch in the program matches what the library threw.
#pragma once

#include "VeldroExport.h"

#include <stdexcept>

// A processor fault on a port access ("Privileged instruction").
class VELDRO32_EXPORT EPrivilege : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~EPrivilege() override;
};

// An access to a port that the emulated bridge does not have.
class VELDRO32_EXPORT EInvalidPort : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~EInvalidPort() override;
};

// A simulated-bus file that cannot be read or has a line the library does not accept.
class VELDRO32_EXPORT EBusFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~EBusFileError() override;
};

// The kernel refused or cut short a configuration-space access.
class VELDRO32_EXPORT EConfigAccess : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
    ~EConfigAccess() override;
};
