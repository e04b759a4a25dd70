// SPDX-License-Identifier: MIT
// Replays a bus file: dwords from the dump, misbehaviour from the directives, counted in reads.
#include "SimulatedBus.h"

#include "BackendChoice.h"
#include "VeldroErrors.h"

#include <array>

namespace veldro32 {

namespace {

constexpr uint32_t AllOnes = 0xFFFFFFFFu;
constexpr unsigned Dwords = 64;

std::size_t Key(FunctionAddress where) {
    return (std::size_t(where.bus) << 8) | (std::size_t(where.device & 0x1F) << 3) |
           (where.function & 7);
}

class SimulatedBus final : public PortBackend {
  public:
    explicit SimulatedBus(BusModel model) : model_(std::move(model)), slot_(65536, -1) {
        functions_.resize(model_.functions.size());
        for (std::size_t i = 0; i < model_.functions.size(); ++i)
            slot_[Key(model_.functions[i].where)] = int(i);
        // A rule for a function the bus lacks could never show: those reads are all ones.
        for (const DriftRule& rule : model_.drifts)
            if (FunctionState* state = State(rule.where))
                state->drifts[(rule.offset / 4) % Dwords].push_back(&rule);
        for (const GlitchRule& rule : model_.glitches)
            if (FunctionState* state = State(rule.where))
                state->glitches[(rule.offset / 4) % Dwords].push_back(&rule);
        for (const VanishRule& rule : model_.vanishes)
            if (FunctionState* state = State(rule.where))
                state->vanishes.push_back(&rule);
    }
    SimulatedBus(const SimulatedBus&) = delete; // the rule lists point into model_
    SimulatedBus& operator=(const SimulatedBus&) = delete;

    void BeginAccess() override {
        ++accesses_;
        for (const CountWindow& window : model_.faults)
            if (window.Contains(accesses_))
                throw EPrivilege("Privileged instruction");
    }

    uint32_t ReadConfigDword(FunctionAddress where, unsigned reg) override {
        const int index = slot_[Key(where)];
        if (index < 0 || reg >= Dwords)
            return AllOnes;
        FunctionState& state = functions_[std::size_t(index)];
        // Every read counts, including those a directive answers.
        const uint64_t functionRead = ++state.reads;
        const uint64_t dwordRead = ++state.dwordReads[reg];
        for (const VanishRule* rule : state.vanishes)
            if (rule->reads.Contains(functionRead))
                return AllOnes;
        for (const GlitchRule* rule : state.glitches[reg])
            if (rule->reads.Contains(dwordRead))
                return rule->value;
        uint32_t value = model_.functions[std::size_t(index)].Dword(reg);
        if (dwordRead % 2 == 0)
            for (const DriftRule* rule : state.drifts[reg])
                value ^= rule->mask;
        return value;
    }

  private:
    struct FunctionState {
        uint64_t reads = 0;
        std::array<uint64_t, Dwords> dwordReads{};
        std::array<std::vector<const DriftRule*>, Dwords> drifts;
        std::array<std::vector<const GlitchRule*>, Dwords> glitches;
        std::vector<const VanishRule*> vanishes;
    };

    FunctionState* State(FunctionAddress where) {
        const int index = slot_[Key(where)];
        return index < 0 ? nullptr : &functions_[std::size_t(index)];
    }

    const BusModel model_;
    std::vector<int> slot_; // index into model_.functions by bus/device/function, -1 if absent
    std::vector<FunctionState> functions_;
    uint64_t accesses_ = 0;
};

} // namespace

std::unique_ptr<PortBackend> MakeSimulatedBusFrom(BusModel model) {
    return std::make_unique<SimulatedBus>(std::move(model));
}

std::unique_ptr<PortBackend> MakeSimulatedBus(const char* busFile) {
    const std::string path = busFile ? busFile : "";
    return MakeSimulatedBusFrom(ParseBusFile(ReadBusFileText(path), path));
}

} // namespace veldro32
