// SPDX-License-Identifier: MIT
// libFuzzer target for the bus-file parser: any text either parses into a model that keeps the
// promises the simulated bus relies on, or is refused with EBusFileError and nothing else. The
// model is then replayed for a few reads, each compared with a bus that walks every rule, so
// that the merged rule tables are checked as well. Each function's bytes then go through the
// capability decoder: the walk ends within its bounds, the registers it places lie in the 256
// bytes, and a report of every dword against other contents is built without fault.
#include "../support/NaiveBus.h"
#include "BusFile.h"
#include "SimulatedBus.h"
#include "VeldroErrors.h"
#include "monitor/ChangeCauses.h"
#include "pci/FieldChanges.h"
#include "pci/LinkState.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

namespace {

using veldro32::BusModel;
using veldro32::CountWindow;
using veldro32::FunctionAddress;

constexpr std::string_view FileName = "fuzz.lspci";

// Aborting ends the process with a signal, which libFuzzer reports as a crash while saving the
// input that led to it. An exception could be caught on the way, and an assert would vanish in a
// build with NDEBUG.
[[noreturn]] void Broken(const char* what) {
    std::fprintf(stderr, "broken promise: %s\n", what);
    std::abort();
}

void Expect(bool holds, const char* what) {
    if (!holds)
        Broken(what);
}

// One number per place: bus 1, device 2, function 3 gives 100h + 10h + 3 = 113h. Keys are distinct
// only for places that pass ValidPlace: device 32 on bus 0 would give 100h, the key of bus 1,
// device 0.
unsigned Key(FunctionAddress where) {
    return unsigned(where.bus) << 8 | unsigned(where.device) << 3 | where.function;
}

bool ValidPlace(FunctionAddress where) {
    return where.device <= 31 && where.function <= 7;
}

// The two ends may be equal, which leaves a window of a single count.
void CheckWindow(const CountWindow& window) {
    Expect(window.first >= 1, "counts start at 1");
    Expect(window.last >= window.first, "a window ends after it starts");
}

void CheckModel(const BusModel& model) {
    std::set<unsigned> listed;
    for (const auto& function : model.functions) {
        Expect(ValidPlace(function.where), "a listed function has a valid place");
        Expect(function.bytes.empty() || function.bytes.size() == 256,
               "a function holds the 256 bytes the bridge reaches, or none");
        // The insert also fills the set that the rule checks below look places up in, so this loop
        // has to run before them.
        Expect(listed.insert(Key(function.where)).second, "no function is listed twice");
        Expect(model.Find(function.where) != nullptr, "Find finds every listed function");
    }
    // The range test comes first because an out-of-range place can share its key with a listed one
    // and would pass the lookup alone.
    const auto named = [&](FunctionAddress where) {
        return ValidPlace(where) && listed.count(Key(where)) == 1;
    };
    for (const auto& rule : model.drifts) {
        Expect(named(rule.where), "a drift names a listed function");
        // The highest offset that passes is 252, dword 63.
        Expect(rule.offset % 4 == 0 && rule.offset < 256, "a drift's offset is a reachable dword");
        Expect(rule.mask != 0, "a drift changes something");
    }
    for (const auto& rule : model.glitches) {
        Expect(named(rule.where), "a glitch names a listed function");
        Expect(rule.offset % 4 == 0 && rule.offset < 256, "a glitch's offset is a reachable dword");
        CheckWindow(rule.reads);
    }
    for (const auto& rule : model.vanishes) {
        Expect(named(rule.where), "a vanish names a listed function");
        CheckWindow(rule.reads);
    }
    for (const auto& window : model.faults)
        CheckWindow(window);
}

// A few reads of the first functions, as the bridge would make them: each access answers as
// walking every rule in file order does.
void Replay(BusModel model) {
    std::vector<FunctionAddress> places;
    // Four functions at most, so that a file listing many does not slow down each run.
    for (std::size_t i = 0; i < model.functions.size() && i < 4; ++i)
        places.push_back(model.functions[i].where);
    // The last place a bus address can name. Unless the file lists it, this compares the answers
    // for a function that is not there.
    places.push_back(FunctionAddress{0xFF, 0x1F, 7});
    // Built before the next line moves the model away; in the other order it would start from a
    // moved-from model.
    NaiveBus expected(model);
    const auto bus = veldro32::MakeSimulatedBusFrom(std::move(model));
    // Three rounds read the same dwords again, so rules bound to counts get a chance to start and
    // end. With five places and the 13 registers 0, 5, ... 60, that is at most 195 accesses; a
    // window that opens later is not reached here.
    for (int round = 0; round < 3; ++round) {
        for (const FunctionAddress where : places) {
            for (unsigned reg = 0; reg < 64; reg += 5) {
                bool faulted = false;
                try {
                    bus->BeginAccess();
                } catch (const EPrivilege&) {
                    faulted = true;
                }
                // The read below is made even after a fault, and on both buses, so that whatever
                // they count stays in step for the next access.
                Expect(faulted == expected.AccessFaults(), "faults fall on the accesses named");
                Expect(bus->ReadConfigDword(where, reg) == expected.ReadConfigDword(where, reg),
                       "a read answers as walking every rule does");
            }
        }
    }
}

void CheckWalk(const TCapabilityWalk& walk) {
    // From 40h to FFh there are 192 bytes, and a capability takes at least 4 of them.
    Expect(walk.Capabilities.size() <= 48, "no more capabilities than 192 bytes hold");
    std::set<unsigned> met;
    for (const TCapability& c : walk.Capabilities) {
        Expect(c.Offset >= 0x40 && c.Offset % 4 == 0, "a capability lies past the header, aligned");
        Expect(c.Size >= 4 && c.Offset + c.Size <= 256, "a capability's registers end by FFh");
        // List pointers can lead back to an earlier entry; a walk that followed such a loop would
        // meet an offset twice.
        Expect(met.insert(c.Offset).second, "no capability is listed twice");
    }
    // Checked both ways: a broken walk has a text, and a sound one has none.
    Expect(IsBroken(walk) == !WalkProblem(walk).isEmpty(), "a broken list is told, only it");
}

// Decodes `snapshot` and the change of every dword to `other`, as a report would.
void CheckDecoder(const TConfigSnapshot& snapshot, const TConfigSnapshot& other) {
    const TConfigLayout layout = ConfigLayoutOf(snapshot);
    CheckWalk(layout.Walk);
    for (const TPlacedRegister& placed : layout.Registers) {
        const unsigned size = placed.Register->Size;
        // First and last byte must share a dword: 2 bytes at 06h lie in dword 1, while 2 bytes at
        // 07h would span dwords 1 and 2.
        Expect(placed.Offset + size <= 256 && placed.Offset / 4 == (placed.Offset + size - 1) / 4,
               "a register lies within one dword of the 256 bytes");
    }
    TConfigSnapshot all;
    all.fill(~0u);
    // The result is dropped: the call only has to get through arbitrary register contents.
    ChangeCauses(layout, snapshot, other, all);
    for (unsigned i = 0; i < snapshot.size(); ++i) {
        // Set bits are those that differ: 6 against 2 leaves 4. Equal dwords leave 0 and have
        // nothing to describe.
        const uint32_t changed = snapshot[i] ^ other[i];
        if (!changed)
            continue;
        Expect(!ChangeDescription(layout, 4 * i, snapshot[i], other[i], changed).isEmpty(),
               "a changed dword is described");
        Expect(!ChangedFieldNames(layout, 4 * i, changed).isEmpty(), "a changed dword is named");
    }
    if (const auto link = LinkOf(snapshot))
        Expect(link->CurrentWidth < 64 && link->MaxWidth < 64, "a width has six bits");
    PowerStateOf(snapshot);
}

void CheckDecoder(const BusModel& model) {
    std::vector<TConfigSnapshot> snapshots;
    for (const auto& function : model.functions) {
        // A function listed without bytes has no dwords to decode.
        if (function.bytes.size() != 256 || snapshots.size() == 4)
            continue;
        TConfigSnapshot snapshot;
        for (unsigned i = 0; i < snapshot.size(); ++i)
            snapshot[i] = function.Dword(i);
        snapshots.push_back(snapshot);
    }
    TConfigSnapshot ones;
    ones.fill(~0u);
    for (std::size_t i = 0; i < snapshots.size(); ++i) {
        CheckDecoder(snapshots[i], ones);
        CheckDecoder(snapshots[i], TConfigSnapshot{});
        // Pairs each snapshot with the next and the last with the first. A lone snapshot meets
        // itself, so no dword differs and only the layout, link and power checks count.
        CheckDecoder(snapshots[i], snapshots[(i + 1) % snapshots.size()]);
    }
}

// Rules are compared by position, so the same rules in another order count as different. The sizes
// are compared first because the loops index both models up to the size of `a`.
bool SameModel(const BusModel& a, const BusModel& b) {
    if (a.functions.size() != b.functions.size() || a.drifts.size() != b.drifts.size() ||
        a.glitches.size() != b.glitches.size() || a.vanishes.size() != b.vanishes.size() ||
        a.faults != b.faults)
        return false;
    for (std::size_t i = 0; i < a.functions.size(); ++i)
        if (!(a.functions[i].where == b.functions[i].where) ||
            a.functions[i].line != b.functions[i].line ||
            a.functions[i].bytes != b.functions[i].bytes)
            return false;
    for (std::size_t i = 0; i < a.drifts.size(); ++i)
        if (!(a.drifts[i].where == b.drifts[i].where) || a.drifts[i].offset != b.drifts[i].offset ||
            a.drifts[i].mask != b.drifts[i].mask)
            return false;
    for (std::size_t i = 0; i < a.glitches.size(); ++i)
        if (!(a.glitches[i].where == b.glitches[i].where) ||
            a.glitches[i].offset != b.glitches[i].offset ||
            a.glitches[i].value != b.glitches[i].value ||
            a.glitches[i].reads != b.glitches[i].reads)
            return false;
    for (std::size_t i = 0; i < a.vanishes.size(); ++i)
        if (!(a.vanishes[i].where == b.vanishes[i].where) ||
            a.vanishes[i].reads != b.vanishes[i].reads)
            return false;
    return true;
}

// The parse of a text, or the error it gives.
struct Outcome {
    bool parsed = false;
    BusModel model;
    std::string error;
};

Outcome Parse(std::string_view text) {
    Outcome outcome;
    try {
        outcome.model = veldro32::ParseBusFile(text, FileName);
        // Set only once the parse has returned; after a refusal the model stays empty and the
        // error holds the message. Other exceptions are not caught here, so they end the run as a
        // finding.
        outcome.parsed = true;
    } catch (const EBusFileError& error) {
        outcome.error = error.what();
    }
    return outcome;
}

// A file with CRLF line ends reads as the same file with LF ends.
void CheckCrlfReadsTheSame(std::string_view text, const Outcome& lf) {
    // Text that already holds a CR would not become a plain CRLF copy of an LF file, and text
    // without a line feed would come out unchanged.
    if (text.find('\r') != std::string_view::npos || text.find('\n') == std::string_view::npos)
        return;
    std::string crlf;
    for (char c : text) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    const Outcome other = Parse(crlf);
    Expect(other.parsed == lf.parsed, "CRLF and LF files are accepted alike");
    // Function line numbers are part of the comparison, so a CR must not count as a line of its
    // own.
    if (lf.parsed)
        Expect(SameModel(other.model, lf.model), "CRLF and LF files read the same");
    else
        Expect(other.error == lf.error, "CRLF and LF files fail alike");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Outcome outcome = Parse(text);
    CheckCrlfReadsTheSame(text, outcome);
    if (!outcome.parsed) {
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // a prefix.
        Expect(outcome.error.rfind(std::string(FileName) + ":", 0) == 0, "an error names the file");
        return 0;
    }
    CheckModel(outcome.model);
    CheckDecoder(outcome.model);
    // Last, because it takes the model away from the outcome that the checks above still read.
    Replay(std::move(outcome.model));
    return 0;
}
