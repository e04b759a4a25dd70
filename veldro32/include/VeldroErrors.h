// SPDX-License-Identifier: MIT
// Exceptions raised by the port-I/O library. Each class's name is what an error text shows.
#pragma once

#include <stdexcept>
#include <string>
#include <system_error>

// A processor fault on a port access ("Privileged instruction").
class EPrivilege : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// An access to a port that the emulated bridge does not have.
class EInvalidPort : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A simulated-bus file that cannot be read or has a line the library does not accept.
class EBusFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The kernel refused or cut short a configuration-space access.
class EConfigAccess : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The system's text for an errno value, as the errors above quote it.
inline std::string SystemText(int error) {
    return std::system_category().message(error);
}
