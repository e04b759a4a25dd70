// SPDX-License-Identifier: MIT
// The simulated bus behind the ports: dumps replayed byte for byte, directives counted in reads,
// the example buses, and the choice by VELDRO32_SIM.
#include "SimulatedBus.h"
#include "BackendChoice.h"
#include "BusFile.h"
#include "Commands.h"
#include "NaiveBus.h"
#include "PortRead.h"
#include "ProcessMemory.h"
#include "SourceTree.h"
#include "TempDir.h"
#include "VELDRO32.h"
#include "VeldroErrors.h"
#include "VeldroTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using veldro32::AllOnes;
// A dump lists a dword's bytes low address first, so the row start c2 58 31 7a reads as
// 0x7A3158C2. The low half, 58C2, is the vendor and the high half, 7A31, the device.
constexpr uint32_t QuarnelId = 0x7A3158C2u;

// A function's place on the bus, used as a map key. It has an order but no equality, so the cases
// compare places field by field.
struct Slot {
    unsigned bus = 0, device = 0, function = 0;
    friend bool operator<(const Slot& a, const Slot& b) {
        return std::tie(a.bus, a.device, a.function) < std::tie(b.bus, b.device, b.function);
    }
};

// A plain reading of a well-formed lspci dump, independent of the library's parser.
std::map<Slot, std::vector<int>> ReadDumpPlainly(const std::string& text) {
    // The result keeps 256 entries per function whatever the dump shows, so callers can index any
    // offset below 256 without a check.
    std::map<Slot, std::vector<int>> functions;
    std::vector<int>* current = nullptr;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        Slot slot;
        unsigned offset = 0;
        int used = 0;
        // %n is not counted in sscanf's result, so 3 means bus, device and function were all read.
        // A hex row such as "00: c2 58" stops at the missing second colon and gives 2. The
        // shortest header with a blank after it, "00:03.0 ", is 8 characters long, hence the check
        // on `used`.
        if (std::sscanf(line.c_str(), "%2x:%2x.%1u %n", &slot.bus, &slot.device, &slot.function,
                        &used) == 3 &&
            used >= 8) {
            current = &functions[slot];
            // -1 marks a byte the dump does not show, which keeps it apart from a dumped ff.
            // ExpectReplayed turns it into the 0xFF a read must give.
            current->assign(256, -1);
        } else if (line.empty()) {
            // A blank line ends the function, so hex rows after it are ignored until the next
            // header.
            current = nullptr;
        } else if (current && std::sscanf(line.c_str(), "%x: %n", &offset, &used) == 1 &&
                   line[2] == ':') {
            // The colon must be the third character, so only rows 00 to ff get here. A row of the
            // extended space, such as "100:", would write past the 256 entries. For "10: 00 00",
            // `used` is 4, and the bytes go to offsets 0x10 and 0x11.
            std::istringstream bytes(line.substr(std::size_t(used)));
            unsigned byte = 0;
            while (bytes >> std::hex >> byte)
                (*current)[offset++] = int(byte);
        }
    }
    return functions;
}

// Each case installs a bus, from text, from a file or through the environment, and reads it
// through the ports. Installing makes a new bus whose read counts start again at 1, which the
// numbered windows in the cases rely on.
class SimulatedBusTest : public ::testing::Test {
  protected:
    // Backend, log and environment are shared by the whole process, so each is reset for the next
    // case. A log given by a case is a local vector, already destroyed when this runs, so it has
    // to be detached before any further port access.
    void TearDown() override {
        veldro32::testing::SetAccessLog(nullptr);
        veldro32::testing::InstallBackend(nullptr);
        unsetenv("VELDRO32_SIM");
    }

    // The name given to the parser stands in for a path, as the text has no file of its own.
    static void Install(const std::string& text) {
        veldro32::testing::InstallBackend(
            veldro32::MakeSimulatedBusFrom(veldro32::ParseBusFile(text, "test.lspci")));
    }

    static void InstallFile(const std::string& path) {
        veldro32::testing::InstallBackend(veldro32::MakeSimulatedBus(path.c_str()));
    }

    // Reads `count` times and returns what each read gave.
    static std::vector<uint32_t> Reads(unsigned device, unsigned offset, int count) {
        // The order of the values matters: the directives count reads, so element n is what the
        // read n + 1 after the call's start gave.
        std::vector<uint32_t> values;
        for (int i = 0; i < count; ++i)
            values.push_back(ReadPort(0, device, 0, offset));
        return values;
    }

    // Every answering function of the whole bus, by dword 0.
    static std::map<Slot, uint32_t> Scan() {
        // Tries all 256 * 32 * 8 = 65,536 places and does not skip functions 1 to 7 where function
        // 0 is absent, so a lone 05:1f.7 would be found too. It costs every function one read of
        // dword 0, which counts towards the directives' windows.
        std::map<Slot, uint32_t> found;
        for (unsigned bus = 0; bus < 256; ++bus)
            for (unsigned device = 0; device < 32; ++device)
                for (unsigned function = 0; function < 8; ++function)
                    if (const uint32_t id = ReadPort(bus, device, function, 0); id != AllOnes)
                        found[{bus, device, function}] = id;
        return found;
    }

    // Every byte of every function of the dump, and nothing else on bus 0, reads as dumped.
    static void ExpectReplayed(const std::string& dump) {
        const auto functions = ReadDumpPlainly(dump);
        // An empty result would leave the loops below nothing to compare, and the case would pass
        // without testing anything.
        ASSERT_FALSE(functions.empty());
        for (const auto& [slot, bytes] : functions) {
            for (unsigned reg = 0; reg < 64; ++reg) {
                // One port read covers four dumped bytes, the lowest offset in the lowest bits.
                // For 0x7A3158C2, i = 1 gives (value >> 8) & 0xFF = 0x58, the second byte of the
                // row.
                const uint32_t value = ReadPort(slot.bus, slot.device, slot.function, 4 * reg);
                for (unsigned i = 0; i < 4; ++i) {
                    const int dumped = bytes[4 * reg + i];
                    EXPECT_EQ((value >> (8 * i)) & 0xFF, dumped < 0 ? 0xFFu : unsigned(dumped))
                        << std::hex << slot.bus << ":" << slot.device << "." << slot.function
                        << " byte " << 4 * reg + i;
                }
            }
        }
        // Only bus 0 is checked for absent functions. A place counts as absent when its dword 0
        // reads all ones.
        for (unsigned device = 0; device < 32; ++device)
            for (unsigned function = 0; function < 8; ++function)
                if (!functions.count({0, device, function})) {
                    EXPECT_EQ(ReadPort(0, device, function, 0), AllOnes) << device << function;
                }
    }
};

TEST_F(SimulatedBusTest, ReplaysThisMachinesLspciDumpByteForByte) {
    const auto lspci = FindLspci();
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    // The dump is taken once and serves as both the bus and the expectation, so registers that
    // change on the running machine cannot make the two differ.
    const auto run = RunCommand(*lspci + " -xxx");
    ASSERT_EQ(run.status, 0);
    // Needs at least one hex row after a header. With headers alone, every byte would be expected
    // as 0xFF and read as 0xFF, and the comparison would prove nothing.
    ASSERT_NE(run.out.find("\n00: "), std::string::npos) << run.out;
    Install(run.out);
    ExpectReplayed(run.out);
}

TEST_F(SimulatedBusTest, ReplaysTheStoredDumpOfThisMachineByteForByte) {
    // The same file goes through the library's loader and through the plain reader here, so this
    // case needs neither lspci nor particular hardware.
    const std::string path = SourceFile("buses/this-machine.lspci");
    InstallFile(path);
    ExpectReplayed(veldro32::ReadBusFileText(path));
}

TEST_F(SimulatedBusTest, ShortDumpsAndAbsentFunctionsReadAllOnes) {
    Install("00:03.0 x\n"
            "00: c2 58 31 7a 07 00 10 02 02 00 80 11 10 20 00 00\n"
            "10: 00 00 bf fe 01 c0 00 00\n" // half a row
            "20: 00 00 00 00 00 00 00 00 00 00 00 00 c2 58 01 00\n"
            "30: 00 00 00 00 40 00 00 00 00 00 00 00 0b 01 00 00\n"
            "\n"
            "0001:00:04.0 other domain\n"
            "00: 86 80 37 12\n");
    EXPECT_EQ(ReadPort(0, 3, 0, 0x00), QuarnelId);
    // Bytes 8 to 11 of the first row, 02 00 80 11, lowest first.
    EXPECT_EQ(ReadPort(0, 3, 0, 0x08), 0x11800002u);
    EXPECT_EQ(ReadPort(0, 3, 0, 0x14), 0x0000C001u);
    EXPECT_EQ(ReadPort(0, 3, 0, 0x18), AllOnes); // the rest of the half row
    EXPECT_EQ(ReadPort(0, 3, 0, 0x3C), 0x0000010Bu);
    EXPECT_EQ(ReadPort(0, 3, 0, 0x40), AllOnes); // beyond lspci -x
    EXPECT_EQ(ReadPort(0, 3, 0, 0xFC), AllOnes);
    EXPECT_EQ(ReadPort(0, 4, 0, 0x00), AllOnes); // domain 0001 is not on this bridge
    // A neighbouring function, another bus and the very last place: being next to a listed
    // function, or at the end of the range, must not make a place answer.
    EXPECT_EQ(ReadPort(0, 3, 1, 0x00), AllOnes);
    EXPECT_EQ(ReadPort(1, 3, 0, 0x00), AllOnes);
    EXPECT_EQ(ReadPort(255, 31, 7, 0x00), AllOnes);
}

TEST_F(SimulatedBusTest, EnableBitClearReadsAllOnes) {
    Install("00:00.0 x\n00: c2 58 31 7a\n");
    // Address 0 names 00:00.0, dword 0, which this bus does have. The missing bit 31 is therefore
    // the sole reason for the all ones, as the second half shows with 0x80000000.
    OutPortL(0xCF8, 0x00000000u);
    EXPECT_EQ(InPortL(0xCFC), AllOnes);
    OutPortL(0xCF8, 0x80000000u);
    EXPECT_EQ(InPortL(0xCFC), QuarnelId);
}

// Bit 31 alone selects configuration space: with it clear, an address that names a listed
// function's dword still reads all ones. The address reads back as written but for bits 1-0,
// which read as zero, as on a real bridge, and select nothing.
TEST_F(SimulatedBusTest, EnableBitClearReadsAllOnesWhateverTheOtherBits) {
    Install("00:03.0 x\n00: c2 58 31 7a 07 00 10 02\n"
            "01:1f.7 x\n00: 86 80 37 12\n");
    // An address is bus << 16, device << 11, function << 8 and the byte offset. 00:03.0 gives 3 <<
    // 11 = 0x1800, and 01:1f.7 gives 0x10000 + 0xF800 + 0x700 = 0x1FF00.
    struct Case {
        uint32_t address; // with bit 31 set, it reads `enabled`
        uint32_t readBack;
        uint32_t enabled;
    };
    const Case cases[] = {
        {0x00001800u, 0x00001800u, QuarnelId},   // 00:03.0, dword 0
        {0x00001804u, 0x00001804u, 0x02100007u}, // 00:03.0, dword 1
        {0x0001FF00u, 0x0001FF00u, 0x12378086u}, // 01:1f.7, dword 0
        {0x7F001800u, 0x7F001800u, QuarnelId},   // bits 30-24 set as well
        {0x00001803u, 0x00001800u, QuarnelId},   // bits 1-0 set: still dword 0
        {0x00001805u, 0x00001804u, 0x02100007u}, // bit 0 alone
        {0x0001FF02u, 0x0001FF00u, 0x12378086u}, // bit 1 alone
    };
    for (const Case& c : cases) {
        OutPortL(0xCF8, c.address);
        EXPECT_EQ(InPortL(0xCF8), c.readBack) << std::hex << c.address;
        EXPECT_EQ(InPortL(0xCFC), AllOnes) << std::hex << c.address;
        // The same address with bit 31 added must now reach the dword, which proves that the all
        // ones above came from that bit and not from a wrong address.
        OutPortL(0xCF8, c.address | 0x80000000u);
        EXPECT_EQ(InPortL(0xCF8), c.readBack | 0x80000000u) << std::hex << c.address;
        EXPECT_EQ(InPortL(0xCFC), c.enabled) << std::hex << c.address;
    }
}

TEST_F(SimulatedBusTest, DriftFlipsTheMaskOnEvenReadsOfThatDwordOnly) {
    Install("@drift 00:03.0 0x04 0x00080000\n"
            "@drift 00:03.0 0x04 0x00000001\n" // two drifts on one dword flip both masks
            "00:03.0 x\n00: c2 58 31 7a 06 00 10 02\n");
    // The masks are applied by exclusive or: 0x02100006 ^ 0x00080000 ^ 0x00000001 = 0x02180007.
    const uint32_t dumped = 0x02100006u, flipped = 0x02180007u;
    // Read 1 of this dword is odd, so it comes as dumped.
    EXPECT_EQ(ReadPort(0, 3, 0, 4), dumped);
    // Reads of other dwords do not advance this dword's count and do not drift.
    EXPECT_EQ(Reads(3, 0, 3), std::vector<uint32_t>(3, QuarnelId));
    // These are reads 2 to 6 of dword 4, so they begin with a flipped one. Had the three reads of
    // dword 0 been counted, the pattern would start the other way round.
    EXPECT_EQ(Reads(3, 4, 5), (std::vector<uint32_t>{flipped, dumped, flipped, dumped, flipped}));
}

TEST_F(SimulatedBusTest, GlitchReplacesTheValueForItsReadsOnly) {
    // The window as written in the directive, and the reads it must cover. Both ends are included,
    // a single number is a window of one read, a missing end leaves it open, and numbers may be
    // decimal or hexadecimal.
    struct Case {
        const char* reads;
        std::vector<bool> glitched; // reads 1, 2, ...
    };
    const Case cases[] = {
        {"4..5", {false, false, false, true, true, false, false}},
        {"1..2", {true, true, false, false}},
        {"3", {false, false, true, false, false}},
        {"3..3", {false, false, true, false}},
        {"0x3..", {false, false, true, true, true, true, true, true}},
        {"1..", {true, true, true}},
    };
    for (const Case& c : cases) {
        // A new bus for each window, so that its first read is read 1 again.
        Install(std::string("00:03.0 x\n30: 00 00 00 00 00 00 00 00 00 00 00 00 0b 01 00 00\n") +
                "@glitch 00:03.0 0x3c 0x0000010a " + c.reads + "\n");
        for (std::size_t n = 0; n < c.glitched.size(); ++n) {
            EXPECT_EQ(ReadPort(0, 3, 0, 0x3C), c.glitched[n] ? 0x0000010Au : 0x0000010Bu)
                << c.reads << " read " << n + 1;
            // Reads of a neighbour in between do not count towards the window.
            EXPECT_EQ(ReadPort(0, 3, 0, 0x38), 0u);
        }
    }
}

TEST_F(SimulatedBusTest, VanishHidesTheWholeFunctionCountingReadsOfAnyDword) {
    // The window is matched against one count for the function, unlike @drift and @glitch, which
    // count each dword by itself. Dwords 0 and 4 are read in turn below to tell the two apart:
    // each is read just three times, while the function reaches read 6.
    Install("@vanish 00:03.0 3..4\n"
            "00:03.0 board\n00: c2 58 31 7a 07 00 10 02\n\n"
            "00:00.0 host bridge\n00: 86 80 37 12\n");
    EXPECT_EQ(ReadPort(0, 3, 0, 0), QuarnelId); // 1
    EXPECT_EQ(ReadPort(0, 0, 0, 0), 0x12378086u);
    EXPECT_EQ(ReadPort(0, 3, 0, 4), 0x02100007u); // 2
    EXPECT_EQ(ReadPort(0, 3, 0, 0), AllOnes);     // 3
    EXPECT_EQ(ReadPort(0, 0, 0, 0), 0x12378086u); // other functions are unaffected
    EXPECT_EQ(ReadPort(0, 3, 0, 4), AllOnes);     // 4
    EXPECT_EQ(ReadPort(0, 3, 0, 0), QuarnelId);   // 5: back
    EXPECT_EQ(ReadPort(0, 3, 0, 4), 0x02100007u); // 6
}

TEST_F(SimulatedBusTest, VanishOutranksGlitchWhichOutranksDrift) {
    Install("@drift 00:03.0 0 0xff\n"
            "@glitch 00:03.0 0 0x11111111 2..3\n"
            "@glitch 00:03.0 0 0x22222222 3..4\n" // the first listed wins where both apply
            "@vanish 00:03.0 5\n"
            "00:03.0 x\n00: c2 58 31 7a\n");
    // Read 2 is even, yet the glitch hides the drift. Read 3 is in both glitch windows, read 4 in
    // the second alone, and read 5 is vanished. Read 6 drifts again to 0x7A31583D, which holds
    // only if the glitched and vanished reads before it were counted.
    EXPECT_EQ(Reads(3, 0, 7),
              (std::vector<uint32_t>{QuarnelId, 0x11111111u, 0x11111111u, 0x22222222u, AllOnes,
                                     QuarnelId ^ 0xFF, QuarnelId}));
}

TEST_F(SimulatedBusTest, FaultRaisesPrivilegedInstructionOnTheCountedAccesses) {
    // @fault counts accesses, not reads: the address write and the data read each take a number,
    // on one count for the whole bus. Several @fault lines add up.
    struct Case {
        const char* directives;
        std::vector<bool> faulting; // accesses 1, 2, ... (OutPortL, InPortL alternately)
    };
    const Case cases[] = {
        {"@fault 3..4\n", {false, false, true, true, false, false}},
        {"@fault 2\n", {false, true, false, false}},
        {"@fault 1\n@fault 4..\n", {true, false, false, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        Install(std::string(c.directives) + "00:03.0 x\n00: c2 58 31 7a\n");
        for (std::size_t n = 0; n < c.faulting.size(); ++n) {
            // Index n is access n + 1, so even indexes are the address writes. The value read is
            // not checked, because the write before it may have faulted.
            const bool write = n % 2 == 0;
            try {
                if (write)
                    OutPortL(0xCF8, 0x80001800u);
                else
                    InPortL(0xCFC);
                // Reached only when the access did not throw, so this and the check in the handler
                // together cover both outcomes.
                EXPECT_FALSE(c.faulting[n]) << c.directives << "access " << n + 1;
            } catch (const EPrivilege& error) {
                EXPECT_TRUE(c.faulting[n]) << c.directives << "access " << n + 1;
                EXPECT_STREQ(error.what(), "Privileged instruction");
            }
        }
    }
    // A faulting write does not latch its address: the last good one stays.
    Install("@fault 3\n00:03.0 x\n00: c2 58 31 7a\n\n00:04.0 y\n00: 86 80 37 12\n");
    OutPortL(0xCF8, 0x80001800u);
    EXPECT_EQ(InPortL(0xCFC), QuarnelId);
    EXPECT_THROW(OutPortL(0xCF8, 0x80002000u), EPrivilege);
    // Access 4 still reads 00:03.0. Had the faulting write latched 0x80002000, which is 00:04.0,
    // this would give 0x12378086.
    EXPECT_EQ(InPortL(0xCFC), QuarnelId);
}

TEST_F(SimulatedBusTest, ExampleBusesPutTheBoardWhereTheySay) {
    // `functions` counts all that answer, the board included. Without a `board`, no function may
    // answer with the board's identifier.
    struct Case {
        const char* file;
        std::optional<Slot> board;
        std::size_t functions;
    };
    const Case cases[] = {
        {"quarnel-alone", Slot{0, 3, 0}, 6},
        {"quarnel-far", Slot{0xFF, 0x1F, 0}, 6},
        {"quarnel-drift", Slot{0, 3, 0}, 6},
        {"quarnel-glitch", Slot{0, 3, 0}, 6},
        {"quarnel-sleep", Slot{0, 3, 0}, 6},
        {"no-board", std::nullopt, 6},
        {"no-bus", std::nullopt, 0},
        {"this-machine", std::nullopt, 6},
        {"quarnel-pcie", Slot{0, 3, 0}, 6},
        {"quarnel-pcie-retrain", Slot{0, 3, 0}, 6},
        {"quarnel-pcie-error", Slot{0, 3, 0}, 6},
        {"quarnel-pcie-d3hot", Slot{0, 3, 0}, 6},
        {"quarnel-pcie-gone", Slot{0, 3, 0}, 6},
    };
    for (const Case& c : cases) {
        InstallFile(SourceFile(std::string("buses/") + c.file + ".lspci"));
        // The scan is the first read of each function, so the buses that misbehave must still show
        // the board at that read.
        const auto found = Scan();
        EXPECT_EQ(found.size(), c.functions) << c.file;
        std::vector<Slot> boards;
        for (const auto& [slot, id] : found)
            if (id == QuarnelId)
                boards.push_back(slot);
        if (c.board) {
            // Must stop the case on failure, since the lines below take the first element.
            ASSERT_EQ(boards.size(), 1u) << c.file;
            EXPECT_EQ(boards[0].bus, c.board->bus) << c.file;
            EXPECT_EQ(boards[0].device, c.board->device) << c.file;
            EXPECT_EQ(boards[0].function, c.board->function) << c.file;
        } else {
            EXPECT_TRUE(boards.empty()) << c.file;
        }
    }
}

TEST_F(SimulatedBusTest, ExampleBusesMisbehaveAsDescribed) {
    InstallFile(SourceFile("buses/quarnel-glitch.lspci"));
    // Reads 4 and 5 lose bit 0, 0x10B becoming 0x10A, and read 6 is back to the first value.
    EXPECT_EQ(Reads(3, 0x3C, 7),
              (std::vector<uint32_t>{0x10B, 0x10B, 0x10B, 0x10A, 0x10A, 0x10B, 0x10B}));

    InstallFile(SourceFile("buses/quarnel-sleep.lspci"));
    EXPECT_EQ(Reads(3, 0x04, 7),
              (std::vector<uint32_t>{0x02100007, 0x02100007, 0x02100007, 0x02100000, 0x02100000,
                                     0x02100000, 0x02100007}));
    // This dword has its own count, so the seven reads above have not used up its window: reads 4
    // to 6 change here as well, with bits 0 and 1 set.
    EXPECT_EQ(Reads(3, 0x44, 7), (std::vector<uint32_t>{0x8, 0x8, 0x8, 0xB, 0xB, 0xB, 0x8}));

    InstallFile(SourceFile("buses/quarnel-drift.lspci"));
    const auto status = Reads(3, 0x04, 4);
    // Checks which bit differs between neighbouring reads and that the values alternate, without
    // fixing the rest of the dword.
    EXPECT_EQ(status[0] ^ status[1], 0x00080000u);
    EXPECT_EQ(status[0], status[2]);
    EXPECT_EQ(status[1], status[3]);

    // Access 300 is the data-port read of the 150th slot, mid-way through bus 0.
    InstallFile(SourceFile("buses/scan-fault.lspci"));
    // Each configuration read makes two accesses, so 300 entries mean 150 places tried, the last
    // of them 00:12.5 (18 * 8 + 5 = 149, counting from 0). The access that faults is in the log
    // too.
    std::vector<veldro32::testing::PortAccess> log;
    veldro32::testing::SetAccessLog(&log);
    EXPECT_THROW(Scan(), EPrivilege);
    EXPECT_EQ(log.size(), 300u);
    EXPECT_THROW(ReadPort(0, 3, 0, 0), EPrivilege); // and every access after it
}

// The PCI Express Quarnel's buses, read as the program reads the board (dword 0 once in the
// scan, then all 64 dwords at the snapshot, at the hand-over's comparison and at each second),
// each read written out as a dump and decoded by lspci: it must show what each file says.
TEST_F(SimulatedBusTest, ExamplePciExpressBusesDecodeUnderLspciAsTheySay) {
    const auto lspci = FindLspci();
    if (!lspci)
        GTEST_SKIP() << "lspci is not installed";
    // What lspci prints for the board when it is well.
    const std::vector<std::string> well = {
        "Capabilities: [40] Power Management version 3",
        "Status: D0 NoSoftRst+ PME-Enable- DSel=0 DScale=0 PME-",
        "Capabilities: [50] MSI: Enable- Count=1/1 Maskable- 64bit+",
        "Capabilities: [70] Express (v2) Endpoint, MSI 00",
        "LnkCap:\tPort #0, Speed 8GT/s, Width x8",
        "LnkSta:\tSpeed 8GT/s, Width x8\n",
        "DevSta:\tCorrErr- NonFatalErr- FatalErr- UnsupReq- AuxPwr- TransPend-",
        "Capabilities: [b0] MSI-X: Enable+ Count=16 Masked-",
        "Control: I/O- Mem+ BusMaster+",
    };
    // What lspci must print differently over a span of full reads, both ends included. Outside the
    // span the board must look well again, so a span ending at 8 also checks the recovery at read
    // 9.
    struct Change {
        int firstRead, lastRead; // full reads of the board, 1 = the snapshot
        std::vector<std::string> shows, hides;
        bool nothingElse = false; // none of the well board's texts is shown
    };
    struct Case {
        const char* file;
        std::vector<Change> changes;
    };
    const Case cases[] = {
        {"quarnel-pcie", {}},
        {"quarnel-pcie-retrain",
         {{4,
           9,
           {"LnkSta:\tSpeed 2.5GT/s (downgraded), Width x1 (downgraded)\n"},
           {"LnkSta:\tSpeed 8GT/s, Width x8\n"}}}},
        {"quarnel-pcie-error",
         {{4,
           9,
           {"DevSta:\tCorrErr+ NonFatalErr- FatalErr- UnsupReq+ AuxPwr- TransPend-"},
           {"DevSta:\tCorrErr- "}}}},
        {"quarnel-pcie-d3hot", {{4, 8, {"Status: D3 NoSoftRst+"}, {"Status: D0 NoSoftRst+"}}}},
        {"quarnel-pcie-gone",
         {{4,
           9,
           {"Illegal Vendor ID Device ffff (rev ff)"},
           {"Capabilities:", "58c2:7a31"},
           true}}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        InstallFile(SourceFile(std::string("buses/") + c.file + ".lspci"));
        // This stands for the scan. It puts dword 0 one read ahead of the others: when full read 4
        // begins, dword 0 has been read 4 times, every other dword 3 times and the function 193
        // times.
        ReadPort(0, 3, 0, 0);
        for (int read = 1; read <= 9; ++read) {
            std::string dump = "00:03.0 x\n";
            char line[8];
            for (unsigned offset = 0; offset < 256; offset += 4) {
                // lspci takes rows of 16 bytes: the label comes before the first dword of a row
                // and the line break after the fourth.
                if (offset % 16 == 0) {
                    std::snprintf(line, sizeof line, "%02x:", offset);
                    dump += line;
                }
                const uint32_t value = ReadPort(0, 3, 0, offset);
                for (unsigned i = 0; i < 4; ++i) {
                    std::snprintf(line, sizeof line, " %02x", (value >> (8 * i)) & 0xFF);
                    dump += line;
                }
                if (offset % 16 == 12)
                    dump += '\n';
            }
            // With -F, lspci decodes the written dump instead of the machine's own devices, so the
            // case needs no such board.
            const auto run = RunCommand(*lspci + " -vvv -F " + dir.Write("read.lspci", dump));
            ASSERT_EQ(run.status, 0) << c.file;
            std::vector<std::string> shows = well, hides;
            for (const Change& change : c.changes)
                if (read >= change.firstRead && read <= change.lastRead) {
                    if (change.nothingElse)
                        shows.clear();
                    // Drops the well board's texts that contain a hidden one, as they can no
                    // longer be expected. Hiding "DevSta:\tCorrErr- " removes the whole DevSta
                    // text. This comes before the change's own texts are added, so those are not
                    // filtered.
                    std::erase_if(shows, [&](const std::string& text) {
                        for (const std::string& gone : change.hides)
                            if (text.find(gone) != std::string::npos)
                                return true;
                        return false;
                    });
                    shows.insert(shows.end(), change.shows.begin(), change.shows.end());
                    hides = change.hides;
                }
            for (const std::string& text : shows)
                EXPECT_NE(run.out.find(text), std::string::npos)
                    << c.file << ", read " << read << ": no \"" << text << "\" in\n"
                    << run.out;
            for (const std::string& text : hides)
                EXPECT_EQ(run.out.find(text), std::string::npos)
                    << c.file << ", read " << read << ": \"" << text << "\" in\n"
                    << run.out;
        }
    }
}

TEST_F(SimulatedBusTest, EnvironmentChoosesTheBusFile) {
    setenv("VELDRO32_SIM", SourceFile("buses/quarnel-far.lspci").c_str(), 1);
    // Comes after the variable is set: with no backend installed, the next port access chooses one
    // from the environment.
    veldro32::testing::InstallBackend(nullptr);
    EXPECT_EQ(ReadPort(0xFF, 0x1F, 0, 0), QuarnelId);
    // The board is at ff:1f.0 in this file, so an answer at 00:03.0 would mean another bus was
    // chosen.
    EXPECT_EQ(ReadPort(0, 3, 0, 0), AllOnes);
}

TEST_F(SimulatedBusTest, BadBusFileFailsEveryAccessWithItsMessage) {
    TempDir dir;
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {dir.Path() + "/absent.lspci",
         dir.Path() + "/absent.lspci: cannot read: No such file or directory"},
        {dir.Write("bad.lspci", "# bad\n00:03.0 x\n00: c2 58 31 7a zz\n"),
         dir.Path() + "/bad.lspci:3: hex line has trailing junk"},
        {dir.Write("directive.lspci", "00:03.0 x\n\n@glitch 00:04.0 0 1 2\n"),
         dir.Path() +
             "/directive.lspci:3: @glitch names 00:04.0, which this file does not contain"},
    };
    for (const Case& c : cases) {
        setenv("VELDRO32_SIM", c.path.c_str(), 1);
        veldro32::testing::InstallBackend(nullptr);
        // Tried twice, because the failure must last: a second access may not find a half-made bus
        // or fall back to another backend.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                // Already the address write must raise the error, before any data is read. The
                // message gives the path and, for a parse error, the line counted from 1 with
                // comments and blank lines included.
                OutPortL(0xCF8, 0x80001800u);
                ADD_FAILURE() << c.path << " was accepted";
            } catch (const EBusFileError& error) {
                EXPECT_EQ(std::string(error.what()), c.message);
            }
        }
    }
    // An empty file is a bus with nothing on it.
    setenv("VELDRO32_SIM", dir.Write("empty.lspci", "").c_str(), 1);
    veldro32::testing::InstallBackend(nullptr);
    EXPECT_EQ(ReadPort(0, 0, 0, 0), AllOnes);
}

// Random directives with overlapping windows, open ends and several rules per dword: every
// access answers as walking every rule in file order does.
TEST_F(SimulatedBusTest, DirectivesAnswerLikeWalkingEveryRule) {
    // The seed is fixed, so a failing round comes back on the next run.
    std::mt19937 random(20261215);
    const auto pick = [&random](unsigned n) { return unsigned(random() % n); };
    // Starts at 1 to 30. About a quarter are single reads, a quarter open-ended, and half end up
    // to 11 reads after the start, so windows overlap often and a run of 500 accesses goes well
    // past the closed ones.
    const auto window = [&]() {
        const unsigned first = 1 + pick(30);
        switch (pick(4)) {
        case 0:
            return std::to_string(first);
        case 1:
            return std::to_string(first) + "..";
        default:
            return std::to_string(first) + ".." + std::to_string(first + pick(12));
        }
    };
    const char* const functions[] = {"00:01.0", "00:02.0", "05:1f.7"};
    // The same three functions as the names above. The directives must name functions the file
    // contains, or parsing would fail.
    const veldro32::FunctionAddress places[] = {{0, 1, 0}, {0, 2, 0}, {5, 0x1F, 7}};
    for (int round = 0; round < 200; ++round) {
        std::string text;
        for (const char* name : functions)
            text += std::string(name) + " x\n00: 11 22 33 44 55 66 77 88\n\n";
        for (int rules = int(pick(25)); rules > 0; --rules) {
            const std::string where = functions[pick(3)];
            // Offsets 0, 4 and 8. The functions have 8 bytes dumped, so the third dword tests
            // directives on one the dump does not show.
            const std::string offset = std::to_string(4 * pick(3));
            switch (pick(4)) {
            case 0:
                text +=
                    "@drift " + where + " " + offset + " " + std::to_string(1 + pick(255)) + "\n";
                break;
            case 1:
                text += "@glitch " + where + " " + offset + " " + std::to_string(pick(1000)) + " " +
                        window() + "\n";
                break;
            case 2:
                text += "@vanish " + where + " " + window() + "\n";
                break;
            default:
                // Starts at 100 to 399 and ends at 400 to 499: the first 99 accesses are free of
                // faults, and several such windows overlap at least at 399 and 400.
                text += "@fault " + std::to_string(100 + pick(300)) + ".." +
                        std::to_string(400 + pick(100)) + "\n";
            }
        }
        // Both buses are built from one parsed model, so a difference lies in how directives are
        // answered and not in how they are parsed.
        const veldro32::BusModel model = veldro32::ParseBusFile(text, "t.lspci");
        NaiveBus expected(model);
        const auto bus = veldro32::MakeSimulatedBusFrom(model);
        for (int access = 0; access < 500; ++access) {
            // Both sides must be stepped once per access, in the same order, or their counts drift
            // apart and later comparisons mean nothing.
            const bool faults = expected.AccessFaults();
            bool faulted = false;
            try {
                bus->BeginAccess();
            } catch (const EPrivilege&) {
                faulted = true;
            }
            ASSERT_EQ(faulted, faults) << text << "access " << access + 1;
            const veldro32::FunctionAddress place = places[pick(3)];
            const unsigned reg = pick(3);
            // The read is made even after a faulted access, as both buses are driven directly here
            // and not through the ports. Stopping at the first mismatch keeps the message to the
            // access where they part, with the directives that led to it.
            ASSERT_EQ(bus->ReadConfigDword(place, reg), expected.ReadConfigDword(place, reg))
                << text << "read " << access + 1 << " of " << veldro32::FunctionName(place)
                << " dword " << reg;
        }
    }
}

// 65,536 functions, each with one byte beyond the bridge's reach: the bus holds a few bytes per
// function, not a configuration space and a read counter set for each.
TEST_F(SimulatedBusTest, HoldsOnlyWhatTheBridgeReaches) {
    if (!MemoryFiguresMeaningful)
        GTEST_SKIP() << "the sanitizer's allocator makes heap figures meaningless";
    std::string text;
    char header[32];
    for (unsigned place = 0; place < 65536; ++place) {
        // Splits the number into 8 bits of bus, 5 of device and 3 of function, so each place is
        // listed once. Offset fff is the last byte of the 4096-byte extended space, while the
        // bridge reaches 256.
        std::snprintf(header, sizeof header, "%02x:%02x.%u x\nfff: 01\n", place >> 8,
                      (place >> 3) & 0x1F, place & 7);
        text += header;
    }
    // Taken once the text is built, so that building it is not charged to the bus.
    const std::size_t before = HeapInUse();
    auto model = veldro32::ParseBusFile(text, "wide.lspci");
    text = {};
    const auto bus = veldro32::MakeSimulatedBusFrom(std::move(model));
    const std::size_t held = HeapInUse() - before;
    // 4 MiB over 65,536 functions allows 64 bytes for each. A 256-byte space for each would take
    // 16 MiB and fail.
    EXPECT_LT(held, 4u << 20) << "bytes held for 65,536 functions that give nothing in reach";
    // Listed in the dump, but with nothing in the first 256 bytes, so it reads like an absent
    // function.
    EXPECT_EQ(bus->ReadConfigDword({0x12, 0x03, 4}, 0), AllOnes);

    // Within reach, a function costs its 256 bytes and a little more.
    const std::size_t beforeReachable = HeapInUse();
    const auto small = veldro32::MakeSimulatedBusFrom(
        veldro32::ParseBusFile("00:03.0 x\n00: c2 58 31 7a\nfff: 01\n", "t.lspci"));
    // Allows 1024 bytes for the one function, and 8 bytes for each of the 65,536 places a bus may
    // index, 525,312 in all.
    EXPECT_LT(HeapInUse() - beforeReachable, 1024u + 65536u * 8u);
    EXPECT_EQ(small->ReadConfigDword({0, 3, 0}, 0), QuarnelId);
}

} // namespace
