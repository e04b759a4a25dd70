// SPDX-License-Identifier: MIT
// A bus for tests: functions placed by hand, and faults injected at chosen port accesses.
#pragma once

#include "VeldroErrors.h"
#include "VeldroTesting.h"
#include "pci/ConfigSpace.h"

#include <climits>
#include <functional>
#include <map>
#include <memory>

class FakeBus : public veldro32::PortBackend {
  public:
    // Installs a new, empty bus as the library's backend; the library owns it.
    static FakeBus& Install() {
        auto bus = std::make_unique<FakeBus>();
        FakeBus& ref = *bus;
        veldro32::testing::InstallBackend(std::move(bus));
        return ref;
    }

    // Function `address` answers with `space`.
    void Place(TConfigAddress address, const TConfigSnapshot& space) { functions[address] = space; }
    // Function `address` answers with dword 0 = `id` and a recognisable pattern elsewhere.
    void Place(TConfigAddress address, uint32_t id) {
        TConfigSnapshot space;
        for (unsigned i = 0; i < space.size(); ++i)
            space[i] = 0x01010101u * i + address;
        space[0] = id;
        Place(address, space);
    }
    TConfigSnapshot& At(TConfigAddress address) { return functions.at(address); }
    void Remove(TConfigAddress address) { functions.erase(address); }

    // Port accesses numbered from 1; from `first` to `last` each one runs `fault`.
    void FaultAt(long first, long last, std::function<void()> fault) {
        faultFirst = first;
        faultLast = last;
        faultAction = std::move(fault);
    }
    void PrivilegeFaultAt(long first, long last = LONG_MAX) {
        FaultAt(first, last, [] { throw EPrivilege("Privileged instruction"); });
    }
    void ClearFault() { faultAction = nullptr; }

    long accesses = 0;

    void BeginAccess() override {
        ++accesses;
        if (faultAction && accesses >= faultFirst && accesses <= faultLast)
            faultAction();
    }
    uint32_t ReadConfigDword(veldro32::FunctionAddress where, unsigned reg) override {
        const TConfigAddress address = ConfigAddressOf(where.bus, where.device, where.function);
        const auto found = functions.find(address);
        return found == functions.end() ? veldro32::AllOnes : found->second[reg];
    }

  private:
    std::map<TConfigAddress, TConfigSnapshot> functions;
    long faultFirst = 0, faultLast = 0;
    std::function<void()> faultAction;
};
