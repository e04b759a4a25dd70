// SPDX-License-Identifier: MIT
#include "BackendChoice.h"
#include "opener/OpenerProtocol.h"

#include <cstdlib>

namespace veldro32 {

std::unique_ptr<PortBackend> ChooseBackend() {
    if (const char* busFile = std::getenv("VELDRO32_SIM"); busFile && *busFile)
        return MakeSimulatedBus(busFile);
    const char* root = std::getenv("VELDRO32_SYSFS");
    // The kernel's own folder by default: the one the opener serves.
    return MakeKernelBackend(root && *root ? root : VELDRO32_OPENER_ROOT,
                             std::getenv("VELDRO32_OPENER_SOCKET"));
}

} // namespace veldro32
