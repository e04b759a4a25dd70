// SPDX-License-Identifier: MIT
// The directives' meaning read straight off the bus-file documentation: every access walks every
// rule, in file order. Slow, and plainly right: the simulated bus must answer exactly like it.
#pragma once

#include "BusFile.h"

#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

// Whether the n-th read or access falls in a directive's window.
inline bool InWindow(const veldro32::CountWindow& window, uint64_t n) {
    return n >= window.first && n <= window.last;
}

class NaiveBus {
  public:
    explicit NaiveBus(veldro32::BusModel model) : model(std::move(model)) {}

    // Whether this port access faults.
    bool AccessFaults() {
        ++accesses;
        for (const veldro32::CountWindow& window : model.faults)
            if (InWindow(window, accesses))
                return true;
        return false;
    }

    uint32_t ReadConfigDword(veldro32::FunctionAddress where, unsigned reg) {
        const veldro32::DumpedFunction* function = model.Find(where);
        if (!function || reg >= 64)
            return 0xFFFFFFFFu;
        const auto key = std::make_tuple(where.bus, where.device, where.function);
        const uint64_t functionRead = ++functionReads[key];
        const uint64_t dwordRead = ++dwordReads[std::make_tuple(key, reg)];
        for (const auto& rule : model.vanishes)
            if (rule.where == where && InWindow(rule.reads, functionRead))
                return 0xFFFFFFFFu;
        for (const auto& rule : model.glitches)
            if (rule.where == where && rule.offset / 4 == reg && InWindow(rule.reads, dwordRead))
                return rule.value;
        uint32_t value = function->Dword(reg);
        if (dwordRead % 2 == 0)
            for (const auto& rule : model.drifts)
                if (rule.where == where && rule.offset / 4 == reg)
                    value ^= rule.mask;
        return value;
    }

  private:
    using Key = std::tuple<uint8_t, uint8_t, uint8_t>;
    veldro32::BusModel model;
    uint64_t accesses = 0;
    std::map<Key, uint64_t> functionReads;
    std::map<std::tuple<Key, unsigned>, uint64_t> dwordReads;
};
