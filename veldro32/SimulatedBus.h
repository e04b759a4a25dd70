// SPDX-License-Identifier: MIT
// The simulated bus: a parsed bus file behind the emulated bridge.
#pragma once

#include "BusFile.h"
#include "PortBackend.h"

#include <memory>

namespace veldro32 {

// Serves the dump's dwords and applies its directives; counts start at zero. Rules naming a
// function the model lacks have nothing to act on and are dropped.
std::unique_ptr<PortBackend> MakeSimulatedBusFrom(BusModel model);

} // namespace veldro32
