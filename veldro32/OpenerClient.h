// SPDX-License-Identifier: MIT
// Descriptors that read a function's whole configuration space, from veldro32-opener: the small
// program beside the library that alone holds CAP_SYS_ADMIN (as a file capability); or, where a
// socket is named (VELDRO32_OPENER_SOCKET), from the service's opener that systemd starts on each
// connection to it.
#pragma once

#include "FileDescriptor.h"
#include "PortBackend.h"
#include "opener/OpenerProtocol.h"

#include <chrono>
#include <string>

namespace veldro32 {

// How long the library waits for the opener to answer and end. A PCI configuration read takes
// microseconds; past this, the opener is stopped and counted as refusing.
constexpr std::chrono::seconds OpenerAnswerLimit{5};

// The opener's path: the folder libveldro32 was loaded from, never PATH or the environment.
std::string OpenerPath();

// Starts the opener at most once per function and keeps what it gave, or why it refused.
class OpenerGrants {
  public:
    // For the functions under `devicesRoot`; through the opener's socket at `socketPath`, or,
    // where that is empty, by starting the opener beside the library.
    explicit OpenerGrants(std::string devicesRoot = VELDRO32_OPENER_ROOT,
                          std::string socketPath = {});

    // A new descriptor, owned by the caller, of `name`'s (0000:bb:dd.f) configuration file that
    // reads the whole space. Raises EConfigAccess saying what to do when there is no opener or
    // it refuses or does not answer within OpenerAnswerLimit; a refused function raises the same
    // again without starting the opener. A run that failed on the way (no socket, no process,
    // killed, or a descriptor this process had no room for) is not remembered. Only a descriptor of
    // the very sysfs `config` file this process would open is taken. A socket that cannot be
    // reached is not remembered either: the service's may come up later.
    int Open(FunctionAddress where, const std::string& name, unsigned offset);

  private:
    void Forget();

    std::string root;   // the functions' folder, as this process opens it
    std::string socket; // the opener's socket, or empty to start the opener

    FunctionAddress askedFor;
    bool known = false;  // askedFor's answer is below: a descriptor, or why there is none
    FileDescriptor held; // the opener's descriptor, while it still reads
    std::string action;  // after a refusal: what to do, first in the message
    std::string reason;  // and why, last
};

} // namespace veldro32
