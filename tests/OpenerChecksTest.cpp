// SPDX-License-Identifier: MIT
// The opener's own checks (the code it runs, linked in): whether dword 0 is a Quarnel's and
// whether a descriptor is of the kernel's sysfs.
#include "opener/OpenerChecks.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Vendor and device both: the machine's own functions all have other vendors, so a check of the
// vendor half alone would pass every other test.
TEST(OpenerChecks, AQuarnelIsItsVendorAndItsDevice) {
    struct Case {
        const char* what;
        uint32_t id;
        bool quarnel;
    };
    const Case cases[] = {
        {"a Quarnel", 0x7A3158C2u, true},
        {"the Quarnel's vendor, another device", 0x123458C2u, false},
        {"the Quarnel's vendor, device 0", 0x000058C2u, false},
        {"another vendor, the Quarnel's device ID", 0x7A318086u, false},
        {"the two halves swapped", 0x58C27A31u, false},
        {"no function (all ones)", 0xFFFFFFFFu, false},
        {"zero", 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsQuarnelId(c.id) != 0, c.quarnel) << c.what;
}

TEST(OpenerChecks, OnlyTheKernelsSysfsIsSysfs) {
    const TempDir scratch;
    const std::string plain = scratch.Write("config", "\xC2\x58\x31\x7A");
    struct Case {
        std::string path;
        bool sysfs;
    };
    const Case cases[] = {
        {"/sys/bus/pci/devices/0000:00:00.0/config", true},
        {"/proc/self/status", false},
        {plain, false},
        {"/dev/null", false},
    };
    for (const Case& c : cases) {
        const int fd = open(c.path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << c.path;
        EXPECT_EQ(IsSysfsFile(fd) != 0, c.sysfs) << c.path;
        close(fd);
    }
}

} // namespace
