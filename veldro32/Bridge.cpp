// SPDX-License-Identifier: MIT
// The emulated Mechanism #1 host bridge behind OutPortL and InPortL.
#include "BackendChoice.h"
#include "PortAccess.h"
#include "VeldroErrors.h"

#include "VELDRO32.h"
#ifdef VELDRO32_TESTING
#include "VeldroTesting.h"
#endif

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Turns an address written to port 0xCF8 and a read of port 0xCFC into one dword read from a
// backend. OutPortL stores the address, InPortL returns it or lets ReadData use it, and both work
// on the single Bridge that TheBridge keeps. The address stays stored after a data read, so
// reading 0xCFC again asks for the same register. Other ports raise EInvalidPort, and so does a
// write to 0xCFC.
constexpr uint32_t ConfigAddressPort = 0xCF8;
constexpr uint32_t ConfigDataPort = 0xCFC;
constexpr uint32_t EnableBit = 0x80000000u;

struct Bridge {
    std::unique_ptr<veldro32::PortBackend> backend;
    uint32_t configAddress = 0;
    std::vector<veldro32::PortAccess>* log = nullptr;

    veldro32::PortBackend& Backend() {
        if (!backend)
            backend = veldro32::ChooseBackend();
        return *backend;
    }
};

Bridge& TheBridge() {
    static Bridge bridge;
    return bridge;
}

[[noreturn]] void RaiseInvalidPort(uint32_t port) {
    char text[64];
    std::snprintf(text, sizeof text, "Port %04X is not a port of the configuration bridge", port);
    throw EInvalidPort(text);
}

uint32_t ReadData(Bridge& bridge) {
    const uint32_t address = bridge.configAddress;
    if ((address & EnableBit) == 0)
        return veldro32::AllOnes;
    // Bits 23-8 name the function and bits 7-2 the dword: 0x80001A10 gives 0x001A and dword 4.
    const veldro32::FunctionAddress where = veldro32::Unpacked(static_cast<uint16_t>(address >> 8));
    return bridge.Backend().ReadConfigDword(where, (address >> 2) & 0x3F);
}

} // namespace

void OutPortL(uint32_t Port, uint32_t Value) {
    Bridge& bridge = TheBridge();
    if (bridge.log)
        bridge.log->push_back({true, Port, Value});
    bridge.Backend().BeginAccess();
    if (Port != ConfigAddressPort)
        RaiseInvalidPort(Port);
    // Bits 1-0 are reserved and read back as zero on real bridges.
    bridge.configAddress = Value & ~3u;
}

uint32_t InPortL(uint32_t Port) {
    Bridge& bridge = TheBridge();
    std::size_t logIndex = 0;
    // Logged before the access, so one that raises still leaves an entry, with value 0. The index
    // stays valid if the vector reallocates.
    if (bridge.log) {
        logIndex = bridge.log->size();
        bridge.log->push_back({false, Port, 0});
    }
    bridge.Backend().BeginAccess();
    uint32_t value = 0;
    if (Port == ConfigAddressPort)
        value = bridge.configAddress;
    else if (Port == ConfigDataPort)
        value = ReadData(bridge);
    else
        RaiseInvalidPort(Port);
    if (bridge.log)
        (*bridge.log)[logIndex].value = value;
    return value;
}

#ifdef VELDRO32_TESTING
namespace veldro32::testing {

// The zero address lacks the enable bit, so data reads give AllOnes until an address is written. A
// null backend makes the next access choose one again.
void InstallBackend(std::unique_ptr<PortBackend> backend) {
    TheBridge().backend = std::move(backend);
    TheBridge().configAddress = 0;
}

void SetAccessLog(std::vector<PortAccess>* log) {
    TheBridge().log = log;
}

} // namespace veldro32::testing
#endif
