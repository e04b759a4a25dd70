// SPDX-License-Identifier: MIT
#include "BackendChoice.h"

#include <cstdlib>

namespace veldro32 {

std::unique_ptr<PortBackend> ChooseBackend() {
    if (const char* busFile = std::getenv("VELDRO32_SIM"); busFile && *busFile)
        return MakeSimulatedBus(busFile);
    const char* root = std::getenv("VELDRO32_SYSFS");
    return MakeKernelBackend(root && *root ? root : "/sys/bus/pci/devices");
}

} // namespace veldro32
