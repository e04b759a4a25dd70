// SPDX-License-Identifier: MIT
// Replays a bus file: dwords from the dump, misbehaviour from the directives, counted in reads.
#include "SimulatedBus.h"

#include "BackendChoice.h"
#include "VeldroErrors.h"
#include "WindowTable.h"

#include <algorithm>
#include <bit>

namespace veldro32 {

namespace {

constexpr unsigned Dwords = 64;
constexpr std::size_t Places = 65536;

std::size_t Key(FunctionAddress where) {
    return Packed(where);
}

// Stable-sorts rule indices by function and dword, keeping file order within each group.
template <class Rule> std::vector<uint32_t> GroupedByPlace(const std::vector<Rule>& rules) {
    std::vector<uint32_t> order(rules.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    const auto place = [&rules](uint32_t i) {
        if constexpr (requires { rules[i].offset; })
            return Key(rules[i].where) * Dwords + rules[i].offset / 4;
        else
            return Key(rules[i].where);
    };
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return place(a) < place(b); });
    return order;
}

class SimulatedBus final : public PortBackend {
  public:
    explicit SimulatedBus(BusModel model)
        : functions(std::move(model.functions)), functionAt(Places, NoFunction),
          stateOf(functions.size(), NoState) {
        for (std::size_t i = 0; i < functions.size(); ++i)
            functionAt[Key(functions[i].where)] = int32_t(i);
        SetUpDwordRules(model);
        SetUpVanishes(model);
        faults = WindowTable<bool>::Union(std::move(model.faults), true);
    }

    void BeginAccess() override {
        ++accesses;
        if (faults.Find(accesses))
            throw EPrivilege("Privileged instruction");
    }

    uint32_t ReadConfigDword(FunctionAddress where, unsigned reg) override {
        const int32_t function = functionAt[Key(where)];
        if (function == NoFunction || reg >= Dwords)
            return AllOnes;
        const uint32_t dumped = functions[std::size_t(function)].Dword(reg);
        const int32_t stateIndex = stateOf[std::size_t(function)];
        if (stateIndex == NoState) // no directive names the function: nothing to count
            return dumped;
        FunctionState& state = states[std::size_t(stateIndex)];
        // Every read counts, including those a directive answers.
        const uint64_t functionRead = ++state.reads;
        DwordRules* rules = state.RulesOf(reg);
        const uint64_t dwordRead = rules ? ++rules->reads : 0;
        if (state.vanishes.Find(functionRead))
            return AllOnes;
        if (!rules)
            return dumped;
        if (const uint32_t* value = rules->glitches.Find(dwordRead))
            return *value;
        return dwordRead % 2 == 0 ? dumped ^ rules->driftMask : dumped;
    }

  private:
    // The state of one dword that a @drift or @glitch names.
    struct DwordRules {
        uint64_t reads = 0;
        uint32_t driftMask = 0; // every drift of the dword, flipped together
        WindowTable<uint32_t> glitches;
    };

    // Only functions that a directive names have one.
    struct FunctionState {
        uint64_t reads = 0;
        uint64_t ruledDwords = 0;       // bit r set: dword r has rules
        std::vector<DwordRules> dwords; // one per set bit, in dword order
        WindowTable<bool> vanishes;

        DwordRules* RulesOf(unsigned reg) {
            const uint64_t bit = uint64_t(1) << reg;
            if ((ruledDwords & bit) == 0)
                return nullptr;
            return &dwords[std::size_t(std::popcount(ruledDwords & (bit - 1)))];
        }
    };

    static constexpr int32_t NoFunction = -1;
    static constexpr int32_t NoState = -1;

    // The state of a listed function, made on first use; nullptr for one the bus lacks (a rule
    // for it could never show: those reads are all ones).
    FunctionState* State(FunctionAddress where) {
        const int32_t function = functionAt[Key(where)];
        if (function == NoFunction)
            return nullptr;
        int32_t& index = stateOf[std::size_t(function)];
        if (index == NoState) {
            index = int32_t(states.size());
            states.emplace_back();
        }
        return &states[std::size_t(index)];
    }

    void MarkDword(FunctionAddress where, unsigned offset) {
        if (FunctionState* state = State(where))
            state->ruledDwords |= uint64_t(1) << (offset / 4 % Dwords);
    }

    void SetUpDwordRules(BusModel& model) {
        for (const DriftRule& rule : model.drifts)
            MarkDword(rule.where, rule.offset);
        for (const GlitchRule& rule : model.glitches)
            MarkDword(rule.where, rule.offset);
        for (FunctionState& state : states)
            state.dwords.resize(std::size_t(std::popcount(state.ruledDwords)));
        for (const DriftRule& rule : model.drifts)
            if (FunctionState* state = State(rule.where))
                state->RulesOf(rule.offset / 4 % Dwords)->driftMask ^= rule.mask;
        model.drifts = {};
        const std::vector<uint32_t> order = GroupedByPlace(model.glitches);
        for (std::size_t i = 0; i < order.size();) {
            const GlitchRule& first = model.glitches[order[i]];
            std::vector<WindowTable<uint32_t>::Entry> group;
            for (; i < order.size(); ++i) {
                const GlitchRule& rule = model.glitches[order[i]];
                if (!(rule.where == first.where) || rule.offset != first.offset)
                    break;
                group.push_back({rule.reads, rule.value});
            }
            if (FunctionState* state = State(first.where))
                state->RulesOf(first.offset / 4 % Dwords)->glitches =
                    WindowTable<uint32_t>(std::move(group));
        }
        model.glitches = {};
    }

    void SetUpVanishes(BusModel& model) {
        const std::vector<uint32_t> order = GroupedByPlace(model.vanishes);
        for (std::size_t i = 0; i < order.size();) {
            const FunctionAddress where = model.vanishes[order[i]].where;
            std::vector<CountWindow> group;
            for (; i < order.size() && model.vanishes[order[i]].where == where; ++i)
                group.push_back(model.vanishes[order[i]].reads);
            if (FunctionState* state = State(where))
                state->vanishes = WindowTable<bool>::Union(std::move(group), true);
        }
        model.vanishes = {};
    }

    std::vector<DumpedFunction> functions;
    std::vector<int32_t> functionAt; // index into functions by bus, device and function
    std::vector<int32_t> stateOf;    // index into states by function
    std::vector<FunctionState> states;
    WindowTable<bool> faults; // port accesses that raise EPrivilege
    uint64_t accesses = 0;
};

} // namespace

std::unique_ptr<PortBackend> MakeSimulatedBusFrom(BusModel model) {
    return std::make_unique<SimulatedBus>(std::move(model));
}

std::unique_ptr<PortBackend> MakeSimulatedBus(const char* busFile) {
    const std::string path = busFile ? busFile : "";
    BusModel model;
    {
        const std::string text = ReadBusFileText(path); // released before the bus is set up
        model = ParseBusFile(text, path);
    }
    return MakeSimulatedBusFrom(std::move(model));
}

} // namespace veldro32
