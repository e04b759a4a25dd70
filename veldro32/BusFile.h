// SPDX-License-Identifier: MIT
// A simulated-bus file: an lspci hex dump plus '@' directives that make registers misbehave.
// The format is described in docs/bus-files.md.
#pragma once

#include "PortBackend.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace veldro32 {

// Which reads (or port accesses) a directive applies to, counted from 1, both ends inclusive.
struct CountWindow {
    uint64_t first = 1;
    uint64_t last = std::numeric_limits<uint64_t>::max(); // the maximum means "open-ended"
    friend bool operator==(const CountWindow&, const CountWindow&) = default;
};

// One function of the dump. Only the bytes the bridge reaches are kept; those the dump does not
// give are 0xFF.
struct DumpedFunction {
    FunctionAddress where;
    unsigned line = 0;          // the header's line number
    std::vector<uint8_t> bytes; // the first 256, or none while the dump gives none of them
    // Little-endian dword at byte offset 4 * reg.
    uint32_t Dword(unsigned reg) const;
};

// The bits of `mask` flip on every even-numbered read of the dword.
struct DriftRule {
    FunctionAddress where;
    unsigned offset = 0; // byte offset, a multiple of 4 below 256
    uint32_t mask = 0;
};

// The dword reads `value` for the reads in `reads`.
struct GlitchRule {
    FunctionAddress where;
    unsigned offset = 0;
    uint32_t value = 0;
    CountWindow reads;
};

// The whole function reads all ones for the reads in `reads` (reads of any of its dwords).
struct VanishRule {
    FunctionAddress where;
    CountWindow reads;
};

// The functions of domain 0000 (the only domain Mechanism #1 reaches) and the directives.
struct BusModel {
    std::vector<DumpedFunction> functions; // in file order
    std::vector<DriftRule> drifts;
    std::vector<GlitchRule> glitches;
    std::vector<VanishRule> vanishes;
    std::vector<CountWindow> faults; // port accesses that raise EPrivilege

    const DumpedFunction* Find(FunctionAddress where) const;
};

// Parses a bus file's text. `fileName` only names the file in error messages, which read
// "<fileName>:<line>: <what is wrong>". Throws EBusFileError; never reads outside `text`.
BusModel ParseBusFile(std::string_view text, std::string_view fileName);

// The whole content of a regular file; EBusFileError "<path>: cannot read: <reason>" when it
// cannot be read, or is anything else (a FIFO, a device), which is refused without waiting.
std::string ReadBusFileText(const std::string& path);

// "bb:dd.f" in lowercase hex, as lspci prints it.
std::string FunctionName(FunctionAddress where);

} // namespace veldro32
