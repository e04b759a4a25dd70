// SPDX-License-Identifier: MIT
// Picks the backend from the library's settings, once, when the first port access needs one.
#pragma once

#include "PortBackend.h"

#include <memory>

namespace veldro32 {

// VELDRO32_SIM=<file> chooses the simulated bus; otherwise the kernel's configuration files
// under VELDRO32_SYSFS (default /sys/bus/pci/devices), read whole through the opener's socket
// VELDRO32_OPENER_SOCKET where one is named (see VELDRO32.h).
std::unique_ptr<PortBackend> ChooseBackend();

// `openerSocket`, where not null or empty, is the socket of the service's opener; otherwise the
// opener beside the library is started for the kernel's own folder.
std::unique_ptr<PortBackend> MakeKernelBackend(const char* devicesRoot,
                                               const char* openerSocket = nullptr);
std::unique_ptr<PortBackend> MakeSimulatedBus(const char* busFile);

} // namespace veldro32
