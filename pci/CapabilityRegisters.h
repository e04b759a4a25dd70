// SPDX-License-Identifier: MIT
// The register tables: one per capability ID that is decoded, and the header's.
#pragma once

#include "RegisterLayout.h"

#include <span>
#include <vector>

// The type-0 header's registers, 00h-3Fh.
std::span<const TRegister> HeaderRegisters();

// Adds the registers of `capability` that `snapshot` says it has (some depend on its flags or
// port type) to `registers`.
void PlaceCapabilityRegisters(const TConfigSnapshot& snapshot, const TCapability& capability,
                              std::vector<TPlacedRegister>& registers);
