// SPDX-License-Identifier: MIT
// Picks the backend from the library's settings, once, when the first port access needs one.
#pragma once

#include "PortBackend.h"

#include <memory>

namespace veldro32 {

// VELDRO32_SIM=<file> chooses the simulated bus; otherwise the kernel's configuration files
// under VELDRO32_SYSFS (default /sys/bus/pci/devices).
std::unique_ptr<PortBackend> ChooseBackend();

std::unique_ptr<PortBackend> MakeKernelBackend(const char* devicesRoot);
std::unique_ptr<PortBackend> MakeSimulatedBus(const char* busFile);

} // namespace veldro32
