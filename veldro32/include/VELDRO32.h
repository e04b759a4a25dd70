// SPDX-License-Identifier: MIT
// The port-I/O library, libveldro32.so: one 32-bit access to one I/O port per call.
// The library emulates a PCI Configuration Mechanism #1 host bridge (ports 0xCF8 and 0xCFC);
// failures arrive as exceptions derived from std::exception (see veldro32/VeldroErrors.h).
#pragma once

#include <cstdint>

void OutPortL(uint32_t Port, uint32_t Value);
uint32_t InPortL(uint32_t Port);
