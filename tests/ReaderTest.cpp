// SPDX-License-Identifier: MIT
// The configuration-space reader against a backend that records every port access.
#include "VeldroTesting.h"
#include "pci/ConfigSpace.h"

#include <gtest/gtest.h>

namespace {

using veldro32::FunctionAddress;
using veldro32::testing::PortAccess;

// Answers every function with a value that encodes where it was read.
class EchoBackend : public veldro32::PortBackend {
  public:
    // Each field has its own byte, so a mixed-up bus, device, function or register shows in the
    // value. `reg` counts dwords, not bytes: offset 252 arrives as 63 (0x3F).
    uint32_t ReadConfigDword(FunctionAddress where, unsigned reg) override {
        return (uint32_t(where.bus) << 24) | (uint32_t(where.device) << 16) |
               (uint32_t(where.function) << 8) | reg;
    }
};

class ReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        veldro32::testing::InstallBackend(std::make_unique<EchoBackend>());
        veldro32::testing::SetAccessLog(&log);
    }
    // The log pointer is withdrawn while `log` still exists, so no later port access can write to
    // a destroyed vector.
    void TearDown() override {
        veldro32::testing::SetAccessLog(nullptr);
        veldro32::testing::InstallBackend(nullptr);
    }
    std::vector<PortAccess> log;
};

TEST_F(ReaderTest, WritesTheConfigAddressThenReadsTheDataPort) {
    struct Case {
        TConfigAddress address;
        uint8_t offset;
        uint32_t written;
    };
    // The expected value is the enable bit, the address shifted left by 8 and the offset with its
    // low two bits cleared: 0x0A11 with 0x41 gives 0x80000000 | 0x0A1100 | 0x40.
    const Case cases[] = {
        {0x0108, 0x00, 0x80010800u}, // bus 1, device 1, function 0
        {0xFFFF, 0xFC, 0x80FFFFFCu}, // bus FF, device 1F, function 7, last dword
        {0x0000, 0x03, 0x80000000u}, // the low two offset bits are ignored
        {0x0A11, 0x41, 0x800A1140u},
    };
    for (const Case& c : cases) {
        // Entries 0 and 1 must belong to this case alone.
        log.clear();
        const uint32_t value = ReadConfigDword(c.address, c.offset);
        // Stops the test here on a wrong count, since the next lines index both entries.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], (PortAccess{true, 0xCF8, c.written})) << std::hex << c.address;
        EXPECT_EQ(log[1].write, false);
        EXPECT_EQ(log[1].port, 0xCFCu);
        EXPECT_EQ(log[1].value, value);
    }
}

TEST_F(ReaderTest, OffsetsZeroToThreeReadDwordZeroAnd252TheLast) {
    for (uint8_t offset = 0; offset < 4; ++offset)
        EXPECT_EQ(ReadConfigDword(0x0108, offset), 0x01010000u) << int(offset);
    EXPECT_EQ(ReadConfigDword(0x0108, 252), 0x0101003Fu);
}

TEST_F(ReaderTest, SnapshotIs128AccessesInOffsetOrder) {
    TConfigSnapshot snapshot{};
    ReadConfigSpace(0x0208, snapshot);
    ASSERT_EQ(log.size(), 128u);
    // Each dword takes two log entries, the address write at 2i and the data read at 2i + 1; the
    // last address is 0x800208FC.
    for (unsigned i = 0; i < 64; ++i) {
        EXPECT_EQ(log[2 * i], (PortAccess{true, 0xCF8, 0x80020800u | (4 * i)}));
        EXPECT_EQ(log[2 * i + 1], (PortAccess{false, 0xCFC, snapshot[i]}));
        EXPECT_EQ(snapshot[i], 0x02010000u | i);
    }
}

TEST_F(ReaderTest, NothingIsCachedBetweenSnapshots) {
    TConfigSnapshot first{}, second{};
    ReadConfigSpace(0x0000, first);
    ReadConfigSpace(0x0000, second);
    // Equal snapshots alone would not rule out a cache; the count does, as a cached second pass
    // would leave it at 128.
    EXPECT_EQ(log.size(), 256u);
    EXPECT_EQ(first, second);
}

} // namespace
