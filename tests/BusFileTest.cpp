// SPDX-License-Identifier: MIT
// The bus-file parser on its own: text in, model or file:line error out; lspci -F as the oracle.
#include "BusFile.h"
#include "ChildProcess.h"
#include "Commands.h"
#include "SourceTree.h"
#include "TempDir.h"
#include "VeldroErrors.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using veldro32::BusModel;
using veldro32::CountWindow;
using veldro32::FunctionAddress;
using veldro32::ParseBusFile;
using namespace std::string_view_literals;

// End value of a window with no upper bound: the directive tests expect "0x10.." to become {16,
// Open}. A start may also be this large, so "18446744073709551615.." becomes {Open, Open}.
constexpr uint64_t Open = std::numeric_limits<uint64_t>::max();

// Each number is cut to 8 bits by its cast, so callers pass values that already fit. No check
// against the device limit 1f or the function limit 7 happens here.
FunctionAddress At(unsigned bus, unsigned device, unsigned function) {
    FunctionAddress where;
    where.bus = uint8_t(bus);
    where.device = uint8_t(device);
    where.function = uint8_t(function);
    return where;
}

// The name passed here is the prefix of the error messages, which is why the expected texts below
// begin with "t.lspci:" and a line number.
BusModel Parse(const std::string& text) {
    return ParseBusFile(text, "t.lspci");
}

// Turns both outcomes into a string, so an error test is a plain text comparison. Only
// EBusFileError is caught; another exception type escapes and fails the test.
std::string ErrorOf(const std::string& text) {
    try {
        Parse(text);
    } catch (const EBusFileError& error) {
        return error.what();
    }
    // Can't be mistaken for an error, since those start with the file name. A text that is wrongly
    // accepted therefore fails its comparison and shows this word as the result.
    return "(accepted)";
}

// Keeps the order of model.functions, so comparing the result also checks order: the case with
// 02:00.0, 00:1f.3 and 05:00.1 expects file order, not sorted order.
std::vector<std::string> Names(const BusModel& model) {
    std::vector<std::string> names;
    for (const auto& function : model.functions)
        names.push_back(veldro32::FunctionName(function.where));
    return names;
}

// 16 bytes starting at `first`, counting up, as one lspci hex row.
std::string Row(unsigned offset, unsigned first) {
    // A two-digit offset needs 3 characters, the sixteen bytes 48 more, and the terminator one: 52
    // in all, which leaves room for longer offsets.
    char text[80];
    int n = std::snprintf(text, sizeof text, "%02x:", offset);
    // n is the length so far, so each call overwrites the previous terminator and gets only the
    // space that is left. Values wrap at 0xFF, so a row may start at any number.
    for (unsigned i = 0; i < 16; ++i)
        n += std::snprintf(text + n, sizeof text - std::size_t(n), " %02x", (first + i) & 0xFF);
    return std::string(text) + "\n";
}

// The expected names are the normal form: lower-case digits and no domain, however the header
// spelled them. An empty list means that the text was accepted without yielding a function, which
// is not the same as an error.
TEST(BusFileHeaders, AddressFormsAndDomains) {
    struct Case {
        const char* text;
        std::vector<std::string> functions;
    };
    const Case cases[] = {
        {"00:03.0 Signal processing controller\n00: c2 58 31 7a\n", {"00:03.0"}},
        {"0000:00:03.0 x\n00: c2 58 31 7a\n", {"00:03.0"}},
        {"00000:ff:1f.7 x\n", {"ff:1f.7"}},
        {"000000:ff:1f.7 x\n", {"ff:1f.7"}},
        {"0A:1F.7 upper-case digits\n", {"0a:1f.7"}},
        {"00:03.0 \n", {"00:03.0"}},
        // Other domains are beyond Mechanism #1: their functions and bytes are left out.
        {"0001:00:03.0 x\n00: c2 58 31 7a\n", {}},
        {"10000:00:03.0 x\n00: c2 58 31 7a\n00:04.0 x\n", {"00:04.0"}},
        // Not header-shaped: ignored like any other text.
        {"000:00:03.0 x\n", {}},
        {"0000000:00:03.0 x\n", {}},
        {"0:3.0 x\n", {}},
        {"00:3.0 x\n", {}},
        {"\t00:03.0 x\n", {}},
        {"", {}},
        {"# nothing but a comment\n\n", {}},
        {"02:00.0 a\n\n00:1f.3 b\n05:00.1 c\n", {"02:00.0", "00:1f.3", "05:00.1"}},
    };
    // Parse throws on a rejected text, so a case with an empty list passes only if the parser
    // really accepts it.
    for (const Case& c : cases)
        EXPECT_EQ(Names(Parse(c.text)), c.functions) << c.text;
}

// Each row starts counting at its own offset, so every dumped byte equals its position. A byte
// stored in the wrong place shows up at once.
TEST(BusFileBytes, ShortDumpLeavesTheRestAllOnes) {
    // lspci -x: four rows.
    const std::string text =
        "00:03.0 x\n" + Row(0x00, 0x00) + Row(0x10, 0x10) + Row(0x20, 0x20) + Row(0x30, 0x30);
    const BusModel model = Parse(text);
    ASSERT_EQ(model.functions.size(), 1u);
    const auto& bytes = model.functions[0].bytes;
    // The storage covers all 256 bytes although only 64 were dumped.
    ASSERT_EQ(bytes.size(), 256u);
    for (unsigned i = 0; i < 256; ++i)
        EXPECT_EQ(bytes[i], i < 64 ? i : 0xFFu) << i;
    // Dword takes a register index, not a byte offset, and puts the lowest byte last: bytes 00 01
    // 02 03 read as 0x03020100. Index 15 covers bytes 60 to 63, the last ones dumped, and index 16
    // starts at byte 64, the first one missing.
    EXPECT_EQ(model.functions[0].Dword(0), 0x03020100u);
    EXPECT_EQ(model.functions[0].Dword(15), 0x3F3E3D3Cu);
    EXPECT_EQ(model.functions[0].Dword(16), 0xFFFFFFFFu);
}

// Lines are applied in file order, each byte at its own offset, with no need to start or end on a
// row. Bytes that no line writes stay 0xFF.
TEST(BusFileBytes, PartialRowsGapsAndOverwrites) {
    const BusModel model = Parse("00:03.0 x\n"
                                 "06: 11 22\n"    // not at a row start, two bytes
                                 "3e: aa bb cc\n" // runs over into the next row
                                 "40: \n"         // a row with no bytes
                                 "07: 33\n"       // a later line wins
                                 "0f4: 44 \n"     // three offset digits, one trailing space
                                 "000000f8: 55\n" // eight offset digits
                                 "FC: De aD bE eF\n");
    const auto& bytes = model.functions.at(0).bytes;
    EXPECT_EQ(bytes[5], 0xFF);
    EXPECT_EQ(bytes[6], 0x11);
    // "06: 11 22" first put 22 here, then "07: 33" replaced it. Byte 6 keeps its 11, because a
    // later line changes only the bytes it lists.
    EXPECT_EQ(bytes[7], 0x33);
    EXPECT_EQ(bytes[8], 0xFF);
    EXPECT_EQ(bytes[0x3e], 0xAA);
    EXPECT_EQ(bytes[0x3f], 0xBB);
    // The third byte of "3e: aa bb cc" lands here, at 0x3e + 2. The "40: " line that follows lists
    // no bytes, so it doesn't clear it.
    EXPECT_EQ(bytes[0x40], 0xCC);
    EXPECT_EQ(bytes[0x41], 0xFF);
    EXPECT_EQ(bytes[0xf4], 0x44);
    EXPECT_EQ(bytes[0xf8], 0x55);
    // Register 63 is the last one, bytes fc to ff. The dumped de ad be ef read lowest byte first
    // as 0xEFBEADDE, and the mixed case of the digits doesn't matter.
    EXPECT_EQ(model.functions[0].Dword(0xFC / 4), 0xEFBEADDEu);
    // Register 1 covers bytes 4 to 7. They hold ff ff 11 33, two untouched and two written, which
    // gives 0x3311FFFF.
    EXPECT_EQ(model.functions[0].Dword(1), 0x3311FFFFu);
    EXPECT_EQ(bytes.size(), 256u);
}

// The bridge reaches the first 256 bytes: the rest of an lspci -xxxx dump is checked, then dropped.
TEST(BusFileBytes, ExtendedSpaceIsCheckedButNotKept) {
    // The line at ffc ends exactly on byte 4095, the last one allowed. The line at fc has five
    // bytes: four fill fc to ff, and the fifth falls on byte 256 and is dropped without an error.
    const BusModel model = Parse("00:03.0 x\n100: 10 00 01 00\nffc: 01 02 03 04\n"
                                 "\n00:04.0 y\nfc: aa bb cc dd ee\n");
    ASSERT_EQ(model.functions.size(), 2u);
    // bytes can be empty even for a function that had hex lines. Code that indexes it must check
    // the size first, while Dword copes with the empty case and gives all ones.
    EXPECT_TRUE(model.functions[0].bytes.empty()) << "nothing within reach, nothing held";
    for (unsigned reg = 0; reg < 64; ++reg)
        EXPECT_EQ(model.functions[0].Dword(reg), 0xFFFFFFFFu) << reg;
    const auto& across = model.functions[1].bytes;
    ASSERT_EQ(across.size(), 256u) << "a line that runs past byte 255 keeps only its start";
    EXPECT_EQ(model.functions[1].Dword(63), 0xDDCCBBAAu);
    // One byte more than the accepted line above: ffc plus five bytes reaches 4096.
    EXPECT_EQ(ErrorOf("00:03.0 x\n100: 10 00 01 00\nffc: 01 02 03 04 05\n"),
              "t.lspci:3: hex line writes past byte 4095 of the configuration space");
    // Being out of reach doesn't excuse a malformed line, so the check for junk comes before the
    // bytes are dropped.
    EXPECT_EQ(ErrorOf("00:03.0 x\n800: 10 zz\n"), "t.lspci:2: hex line has trailing junk");
}

// Each case reads the first register of 00:03.0 to see whether a hex line was applied to it. The
// last case has two functions and shows that hex belongs to the header most recently read.
TEST(BusFileLines, WhatEndsAFunctionAndWhatIsIgnored) {
    struct Case {
        const char* text;
        // All ones means that no hex line reached the function; 0x44332211 means that "00: 11 22
        // 33 44" did.
        uint32_t dword0; // of 00:03.0
    };
    const Case cases[] = {
        {"00: 11 22 33 44\n00:03.0 x\n", 0xFFFFFFFFu},                  // hex before any header
        {"00: zz junk\n00:03.0 x\n", 0xFFFFFFFFu},                      // even a malformed one
        {"00:03.0 x\n\n00: 11 22 33 44\n", 0xFFFFFFFFu},                // empty line ends it
        {"00:03.0 x\n\n00: zz\n", 0xFFFFFFFFu},                         // and nothing after is read
        {"00:03.0 x\r\n\r\n00: 11 22 33 44\r\n", 0xFFFFFFFFu},          // CRLF empty line too
        {"00:03.0 x\n \n00: 11 22 33 44\n", 0x44332211u},               // a blank is not empty
        {"00:03.0 x\n\tControl: I/O+\n00: 11 22 33 44\n", 0x44332211u}, // -v text
        {"00:03.0 x\n# note\n@fault 9..\n00: 11 22 33 44\n", 0x44332211u},
        {"00:03.0 x\n00:11 22 33 44\n", 0xFFFFFFFFu},         // no space: not a hex line
        {"00:03.0 x\n0: 11 22 33 44\n", 0xFFFFFFFFu},         // one offset digit
        {"00:03.0 x\n000000000: 11 22 33 44\n", 0xFFFFFFFFu}, // nine offset digits
        {"00:03.0 x\r\n00: 11 22 33 44\r\n", 0x44332211u},    // CRLF
        {"00:03.0 x\n00: 11 22 33 44", 0x44332211u},          // no newline at the end
        {"00:04.0 x\n00: 11 22 33 44\n00:03.0 y\n00: 55 66 77 88\n", 0x88776655u},
    };
    for (const Case& c : cases) {
        const BusModel model = Parse(c.text);
        const auto* function = model.Find(At(0, 3, 0));
        // Find returns null when the model lacks the address, so this has to stop the test before
        // the pointer is used.
        ASSERT_NE(function, nullptr) << c.text;
        EXPECT_EQ(function->Dword(0), c.dword0) << c.text;
    }
}

// The text mixes a comment, a directive, headers, hex rows and an empty line, so that each kind of
// line is also read with a carriage return before its newline.
TEST(BusFileLines, CrlfAndLfGiveTheSameModel) {
    const std::string lf = "# comment\n@glitch 00:03.0 0x3c 1 2\n00:03.0 x\n" + Row(0, 0x40) +
                           "\n00:04.0 y\n" + Row(0x30, 0x90);
    // Built from the LF text rather than written out, so the two inputs can't differ in anything
    // but their line ends.
    std::string crlf;
    for (char c : lf)
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const BusModel a = Parse(lf), b = Parse(crlf);
    ASSERT_EQ(a.functions.size(), 2u);
    ASSERT_EQ(b.functions.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(a.functions[i].bytes, b.functions[i].bytes);
    ASSERT_EQ(b.glitches.size(), 1u);
    // In the CRLF text the count "2" is the last field, directly before the carriage return.
    // Getting {2, 2} shows that the return was not taken as part of the number.
    EXPECT_EQ(b.glitches[0].reads, (CountWindow{2, 2}));
}

// The directives stand before the headers they refer to, so the parser can't demand that a
// function is already known when it reads one. Fields may be separated by tabs or spaces, and
// numbers may be decimal or have a 0x or 0X prefix.
TEST(BusFileDirectives, ParsedFields) {
    const BusModel model = Parse("@drift 00:03.0 0x04 0x00080000\n"
                                 "@drift 0000:00:03.0 60 4294967295  # a comment\n"
                                 "@glitch\t00:03.0\t0x3C\t0XDEADbeef\t4..5\n"
                                 "@glitch 00:03.0 0 17 0x10..\n"
                                 "@glitch 00:04.0 252 1 7\n"
                                 "@vanish 00:04.0 3..3\n"
                                 "@fault 500..520\n"
                                 "@fault 1\n"
                                 "@fault 18446744073709551615..\n"
                                 "00:03.0 x\n\n00:04.0 y\n");
    ASSERT_EQ(model.drifts.size(), 2u);
    EXPECT_EQ(model.drifts[0].where, At(0, 3, 0));
    EXPECT_EQ(model.drifts[0].offset, 4u);
    EXPECT_EQ(model.drifts[0].mask, 0x00080000u);
    // Offsets without a prefix are decimal: 60 is 0x3c. The same line also shows that the 0000
    // domain is accepted and that a trailing # comment is not counted as an argument.
    EXPECT_EQ(model.drifts[1].offset, 60u);
    EXPECT_EQ(model.drifts[1].mask, 0xFFFFFFFFu);

    ASSERT_EQ(model.glitches.size(), 3u);
    EXPECT_EQ(model.glitches[0].offset, 0x3Cu);
    EXPECT_EQ(model.glitches[0].value, 0xDEADBEEFu);
    EXPECT_EQ(model.glitches[0].reads, (CountWindow{4, 5}));
    EXPECT_EQ(model.glitches[1].offset, 0u);
    EXPECT_EQ(model.glitches[1].value, 17u);
    // "0x10.." starts at 16 and has no end.
    EXPECT_EQ(model.glitches[1].reads, (CountWindow{16, Open}));
    EXPECT_EQ(model.glitches[2].where, At(0, 4, 0));
    EXPECT_EQ(model.glitches[2].offset, 252u);
    // A single count is a window of one: 7 means 7 to 7.
    EXPECT_EQ(model.glitches[2].reads, (CountWindow{7, 7}));

    ASSERT_EQ(model.vanishes.size(), 1u);
    EXPECT_EQ(model.vanishes[0].where, At(0, 4, 0));
    EXPECT_EQ(model.vanishes[0].reads, (CountWindow{3, 3}));

    ASSERT_EQ(model.faults.size(), 3u);
    EXPECT_EQ(model.faults[0], (CountWindow{500, 520}));
    EXPECT_EQ(model.faults[1], (CountWindow{1, 1}));
    // The largest 64-bit number is still a valid start. The error test has the next one up,
    // 18446744073709551616, refused as too large.
    EXPECT_EQ(model.faults[2], (CountWindow{Open, Open}));
}

TEST(BusFileErrors, NameTheFileTheLineAndTheFault) {
    struct Case {
        // A view with its own length is needed for the case with a NUL byte: its sv literal keeps
        // the NUL, where a plain C string would end there.
        std::string_view text;
        std::string_view expected; // the message starts with this
    };
    const Case cases[] = {
        // Hex lines.
        {"00:03.0 x\n00: c2 58 31 7a zz\n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n00: c2 58  31 7a\n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n00: c2 58 31 7a  \n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n00:  c2\n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n00: c2 5\n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n00: c258\n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n00: c2\t58\n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n00: c2 58\r\r\n", "t.lspci:2: hex line has trailing junk"},
        {"0001:00:03.0 x\n\n00:04.0 x\n00: 1\n", "t.lspci:4: hex line has trailing junk"},
        {"0001:00:03.0 x\n00: zz\n", "t.lspci:2: hex line has trailing junk"},
        {"00:03.0 x\n1000: 00\n", "t.lspci:2: hex line writes past byte 4095"},
        {"00:03.0 x\n0ffe: 00 11 22\n", "t.lspci:2: hex line writes past byte 4095"},
        {"00:03.0 x\nffffffff: 00\n", "t.lspci:2: hex line writes past byte 4095"},
        {"00:03.0 x\n00: 00\0\n"sv, "t.lspci:2: line contains a NUL byte"},
        // Headers.
        {"\n\n00:03.8 x\n", "t.lspci:3: '00:03.8': the function number must be 0-7"},
        {"00:03.a x\n", "t.lspci:1: '00:03.a': the function number must be 0-7"},
        {"00:20.0 x\n", "t.lspci:1: '00:20.0': the device number must be 00-1f"},
        {"00:03.0\n", "t.lspci:1: header '00:03.0' must be followed by a space"},
        {"00:03.0\r\n", "t.lspci:1: header '00:03.0' must be followed by a space"},
        {"00:03.0\tx\n", "t.lspci:1: header '00:03.0' must be followed by a space"},
        {"00:03.0 x\n\n0000:00:03.0 y\n", "t.lspci:3: 00:03.0 appears twice (first at line 1)"},
        // Directives.
        {"00:03.0 x\n@jitter 00:03.0\n", "t.lspci:2: unknown directive '@jitter'"},
        {"00:03.0 x\n@\n", "t.lspci:2: unknown directive '@'"},
        {"00:03.0 x\n@drift 00:03.0 0x04\n", "t.lspci:2: @drift takes 3 arguments"},
        {"00:03.0 x\n@glitch 00:03.0 4 5 6 7\n", "t.lspci:2: @glitch takes 4 arguments"},
        {"00:03.0 x\n@vanish\n", "t.lspci:2: @vanish takes 2 arguments"},
        {"@fault 1 2\n", "t.lspci:1: @fault takes 1 argument"},
        {"@drift 0:3.0 4 1\n00:03.0 x\n", "t.lspci:1: '0:3.0' is not a function address"},
        {"@drift 00:03.0x 4 1\n00:03.0 x\n", "t.lspci:1: '00:03.0x' is not a function address"},
        {"@drift 0001:00:03.0 4 1\n", "t.lspci:1: '0001:00:03.0' is outside domain 0000"},
        {"@drift 00:03.9 4 1\n", "t.lspci:1: '00:03.9': the function number must be 0-7"},
        {"@drift 00:03.0 3c 1\n00:03.0 x\n", "t.lspci:1: '3c' is not a number"},
        {"@drift 00:03.0 0x 1\n00:03.0 x\n", "t.lspci:1: '0x' is not a number"},
        {"@drift 00:03.0 -4 1\n00:03.0 x\n", "t.lspci:1: '-4' is not a number"},
        {"@drift 00:03.0 0x3d 1\n00:03.0 x\n", "t.lspci:1: offset '0x3d' is not a multiple of 4"},
        {"@drift 00:03.0 0x100 1\n00:03.0 x\n", "t.lspci:1: offset '0x100' is beyond 0xfc"},
        {"@drift 00:03.0 4 0x100000000\n00:03.0 x\n", "t.lspci:1: '0x100000000' is too large"},
        {"@drift 00:03.0 4 0x100000000z\n00:03.0 x\n", "t.lspci:1: '0x100000000z' is too large"},
        {"@drift 00:03.0 4 0\n00:03.0 x\n", "t.lspci:1: @drift mask 0 changes nothing"},
        {"@glitch 00:03.0 4 1 0\n00:03.0 x\n", "t.lspci:1: '0': reads count from 1"},
        {"@glitch 00:03.0 4 1 0..3\n00:03.0 x\n", "t.lspci:1: '0..3': reads count from 1"},
        {"@glitch 00:03.0 4 1 5..3\n00:03.0 x\n", "t.lspci:1: '5..3' ends before it starts"},
        {"@glitch 00:03.0 4 1 ..3\n00:03.0 x\n", "t.lspci:1: '' is not a number"},
        {"@glitch 00:03.0 4 1 3...\n00:03.0 x\n", "t.lspci:1: '.' is not a number"},
        {"@vanish 00:03.0 1.5\n00:03.0 x\n", "t.lspci:1: '1.5' is not a number"},
        {"@fault 0..\n", "t.lspci:1: '0..': accesses count from 1"},
        {"@fault 18446744073709551616\n", "t.lspci:1: '18446744073709551616' is too large"},
        // A directive for a function the dump lacks, reported at the directive's line.
        {"00:03.0 x\n@vanish 00:03.1 1\n",
         "t.lspci:2: @vanish names 00:03.1, which this file does not contain"},
        {"0001:00:03.0 x\n\n\n@drift 00:03.0 4 1\n",
         "t.lspci:4: @drift names 00:03.0, which this file does not contain"},
        {"@glitch 00:04.0 0x3c 1 2\n00:03.0 x\n00: c2 58 31 7a\n",
         "t.lspci:1: @glitch names 00:04.0, which this file does not contain"},
        {"00:03.0 x\n@drift 00:03.0 4 1\n@vanish 00:05.0 1\n@fault 3\n@drift 00:06.0 4 1\n\n",
         "t.lspci:3: @vanish names 00:05.0, which this file does not contain"},
    };
    for (const Case& c : cases) {
        const std::string message = ErrorOf(std::string(c.text));
        // Only the first part of the message is compared, so the expected texts may leave out its
        // tail. A message shorter than expected still fails, because substr then returns all of
        // it.
        EXPECT_EQ(message.substr(0, c.expected.size()), c.expected) << "got: " << message;
    }
}

TEST(BusFileErrors, UnreadableFiles) {
    TempDir dir;
    const std::string missing = dir.Path() + "/missing.lspci";
    // Two checks in one: the inner handler compares the message, then throws again so that
    // EXPECT_THROW sees the type. Without the second throw it would report that nothing was
    // thrown.
    EXPECT_THROW(
        {
            try {
                veldro32::ReadBusFileText(missing);
            } catch (const EBusFileError& error) {
                EXPECT_EQ(std::string(error.what()),
                          missing + ": cannot read: No such file or directory");
                throw;
            }
        },
        EBusFileError);
    try {
        veldro32::ReadBusFileText(dir.Path());
        // Reached only when the call returns normally; without it, a folder that was read as a
        // file would pass unnoticed.
        ADD_FAILURE() << "a folder was read as a file";
    } catch (const EBusFileError& error) {
        EXPECT_EQ(std::string(error.what()), dir.Path() + ": cannot read: Is a directory");
    }
    const std::string text = "00:03.0 x\n00: c2 58 31 7a\n";
    // The text must come back byte for byte, since line numbers and line ends matter to the
    // parser.
    EXPECT_EQ(veldro32::ReadBusFileText(dir.Write("ok.lspci", text)), text);
}

// What is not a regular file is refused at once, without waiting for a writer or for data.
TEST(BusFileErrors, FifosAndDevicesAreRefusedWithoutWaiting) {
    TempDir dir;
    const std::string fifo = dir.Path() + "/pipe.lspci";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    struct Case {
        const char* what;
        std::string path;
        // The two FIFO cases would hang in different places. With no writer, a plain open for
        // reading waits; with a silent writer the open succeeds but a read waits for data.
        // /dev/zero never waits, but it never ends either.
        bool writerHoldsIt;
    };
    const Case cases[] = {
        {"a FIFO nobody writes to", fifo, false},
        {"a FIFO a writer holds open", fifo, true},
        {"a character device", "/dev/zero", false},
    };
    for (const Case& c : cases) {
        // The lambda returns either outcome as text, so one string comparison covers a wrong
        // acceptance as well as a wrong message.
        const std::string report = OutcomeWithoutWaiting(c.path, c.writerHoldsIt, [&] {
            try {
                veldro32::ReadBusFileText(c.path);
                return std::string("accepted");
            } catch (const EBusFileError& error) {
                return std::string(error.what());
            }
        });
        EXPECT_EQ(report, c.path + ": cannot read: not a regular file") << c.what;
    }
}

// Random damage to a real bus file: every outcome is a model or an EBusFileError naming a line.
TEST(BusFileRobustness, DamagedFilesNeverCrash) {
    const std::string original =
        veldro32::ReadBusFileText(SourceFile("buses/quarnel-glitch.lspci"));
    ASSERT_GT(original.size(), 1000u);
    // The seed is fixed and the standard defines this generator's output, so a failing round can
    // be repeated. Adding or removing a call to random() changes all the rounds after it.
    std::mt19937 random(20240229);
    // The sv suffix keeps the NUL and the 0xff byte after it; from a plain literal the string
    // would stop before the NUL.
    const std::string alphabet(":0123456789abcdefxX:. \n\r@#.\t\0\xff"sv);
    const std::string numberedPrefix = "fuzz:";
    int accepted = 0, rejected = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = original;
        const int edits = 1 + int(random() % 8);
        // A cut at position 0 or a long erase can empty the text, and the remainder by its size
        // below would then divide by zero.
        for (int e = 0; e < edits && !text.empty(); ++e) {
            const std::size_t at = random() % text.size();
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 4) {
            case 0:
                text[at] = c;
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            case 2:
                // Removes 1 to 40 bytes, often joining two lines. Near the end erase takes only
                // what is left, so the count needs no limit.
                text.erase(at, 1 + random() % 40);
                break;
            default:
                // Cuts off everything from this position on, often in the middle of a line.
                text.resize(at);
                break;
            }
        }
        try {
            ParseBusFile(text, "fuzz");
            // Runs only if the parse returned, so each round adds to exactly one of the two
            // counters.
            ++accepted;
        } catch (const EBusFileError& error) {
            const std::string message = error.what();
            ASSERT_EQ(message.substr(0, numberedPrefix.size()), numberedPrefix) << message;
            // A digit straight after "fuzz:" is the start of the line number. The cast is needed
            // because isdigit is undefined for negative char values.
            ASSERT_TRUE(std::isdigit(static_cast<unsigned char>(message[numberedPrefix.size()])))
                << message;
            ++rejected;
        }
    }
    // Pure noise of 0 to 599 bytes. About one byte in four comes from the parser's own characters,
    // and the rest are arbitrary. Either outcome will do here; only a crash or another exception
    // type fails.
    for (int round = 0; round < 500; ++round) {
        std::string noise(random() % 600, '\0');
        for (char& c : noise)
            c = char(random() % 4 == 0 ? alphabet[random() % alphabet.size()] : random());
        try {
            ParseBusFile(noise, "fuzz");
        } catch (const EBusFileError&) {
        }
    }
    // Both outcomes happen, so the damage reaches the parts of the grammar that reject.
    EXPECT_GT(accepted, 0);
    // If every damaged file were accepted, the message checks above would never have run.
    EXPECT_GT(rejected, 0);
}

// ----- agreement with pciutils -----

// The domain-0000 functions lspci -F reads from `file`, each as "bb:dd.f vvvv:dddd".
std::optional<std::vector<std::string>> LspciView(const std::string& lspci,
                                                  const std::string& file) {
    const auto run = RunCommand(lspci + " -F '" + file + "' -n -D");
    // No value means that lspci refused the file. An empty list is different: the file was
    // accepted but holds no domain-0000 function.
    if (run.status != 0)
        return std::nullopt;
    std::vector<std::string> view;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // "0000:00:03.0 1180: 58c2:7a31 (rev 02)"
        if (line.rfind("0000:", 0) != 0 || line.size() < 28)
            continue;
        // Cuts by fixed columns: the address is 7 characters from column 5 and the ids are 9 from
        // column 19, so a usable line has at least 28. The sample line becomes "00:03.0
        // 58c2:7a31".
        view.push_back(line.substr(5, 7) + " " + line.substr(19, 9));
    }
    return view;
}

// Writes the model in the same form as LspciView, so the two lists can be compared directly, order
// included.
std::vector<std::string> OurView(const BusModel& model) {
    std::vector<std::string> view;
    for (const auto& function : model.functions) {
        // The vendor id is in the low half and the device id in the high half. Bytes c2 58 31 7a
        // read as 0x7A3158C2 and print as "58c2:7a31"; a function without dumped bytes prints
        // "ffff:ffff".
        const uint32_t id = function.Dword(0);
        char text[16];
        std::snprintf(text, sizeof text, " %04x:%04x", id & 0xFFFF, id >> 16);
        view.push_back(veldro32::FunctionName(function.where) + text);
    }
    return view;
}

TEST(BusFileAgainstLspci, AcceptsAndRejectsTheSameAndReadsTheSameIds) {
    const auto lspci = FindLspci();
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    TempDir dir;
    // No expected results are listed, because lspci supplies them. Some texts fill only part of
    // the ids: "01: 58 31 7a" leaves byte 0 at ff, which gives 58ff:7a31, and "00000003: 7a" alone
    // gives ffff:7aff.
    const std::vector<std::string> texts = {
        "00:03.0 x\n00: c2 58 31 7a\n",
        "00:03.0 x\r\n00: c2 58 31 7a \r\n",
        "0000:00:03.0 x\n00: C2 58 31 7A\n",
        "00000:ff:1f.7 x\n00: c2 58\n02: 31 7a\n",
        "0001:00:03.0 x\n00: c2 58 31 7a\n\n00:02.0 y\n00: 86 80 37 12\n",
        "00: 11 22 33 44\n00:03.0 x\n01: 58 31 7a\n",
        "00:03.0 x\n\n00: c2 58 31 7a\n",
        "00:03.0 x\n \n00: c2 58 31 7a\n",
        "00:03.0 x\nother text\n00:c2 58\n0: 11\n00000003: 7a\n",
        "00:03.0 x\n00: \n0fff: 00\n",
        "# comment\n@drift 00:03.0 4 1\n00:03.0 x\n00: c2 58 31 7a\n",
        "",
        "00:03.0 x\n00: c2 58 31 7a zz\n",
        "00:03.0 x\n00: c2 58  31 7a\n",
        "00:03.0 x\n00: c2 5\n",
        "00:03.0 x\n00: c2 58 31 7a\r\r\n",
        "00:03.0 x\n1000: 00\n",
        "00:03.0 x\n0ffe: 00 11 22\n",
        "0001:00:03.0 x\n00: zz\n",
    };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string file = dir.Write("case" + std::to_string(i) + ".lspci", texts[i]);
        const auto theirs = LspciView(*lspci, file);
        // Stays without a value if Parse throws, which matches how LspciView reports a refusal.
        std::optional<std::vector<std::string>> ours;
        try {
            ours = OurView(Parse(texts[i]));
        } catch (const EBusFileError&) {
        }
        EXPECT_EQ(ours.has_value(), theirs.has_value()) << texts[i];
        // Both must hold a value before they are dereferenced. If only one does, the check above
        // has already reported the difference.
        if (ours && theirs) {
            EXPECT_EQ(*ours, *theirs) << texts[i];
        }
    }
}

// Unlike the short texts above, these files must be accepted by both sides; a refusal by either
// one fails the test.
TEST(BusFileAgainstLspci, ExampleBusesReadTheSame) {
    const auto lspci = FindLspci();
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    for (const char* name : {"quarnel-alone", "quarnel-far", "quarnel-drift", "quarnel-glitch",
                             "quarnel-sleep", "no-board", "no-bus", "scan-fault", "this-machine",
                             "quarnel-pcie", "quarnel-pcie-retrain", "quarnel-pcie-error",
                             "quarnel-pcie-d3hot", "quarnel-pcie-gone"}) {
        const std::string file = SourceFile(std::string("buses/") + name + ".lspci");
        const auto theirs = LspciView(*lspci, file);
        // Must be an ASSERT, since the next line dereferences the result.
        ASSERT_TRUE(theirs.has_value()) << name;
        EXPECT_EQ(OurView(ParseBusFile(veldro32::ReadBusFileText(file), file)), *theirs) << name;
    }
}

} // namespace
