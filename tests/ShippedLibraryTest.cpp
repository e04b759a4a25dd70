// SPDX-License-Identifier: MIT
// The shipped libveldro32.so as the program meets it: its exceptions reach the program's reads by
// their own class (a catch of that class holds) and show their class name and message, though
// the library exports nothing but its interface. Each case runs in a process of its own, as the
// library chooses its backend once.
#include "TempDir.h"
#include "VELDRO32.h"
#include "VeldroErrors.h"
#include "pci/ConfigSpace.h"
#include "platform/ExceptionName.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>

namespace {

const std::string HostBridge = "00:00.0 Host bridge\n"
                               "00: 86 80 37 12 06 00 00 00 02 00 00 06 00 00 00 00\n";
constexpr TConfigAddress Board = ConfigAddressOf(0, 3);

// A kernel tree with the board alone, whose config file ends after 64 bytes as it does for an
// unprivileged reader; returns the devices folder.
std::string ShortKernelTree(const TempDir& scratch) {
    const std::string function = scratch.Path() + "/devices/0000:00:03.0";
    std::filesystem::create_directories(function);
    scratch.Write("devices/0000:00:03.0/config", std::string(64, '\0'));
    return scratch.Path() + "/devices";
}

template <class Raised> bool IsA(const std::exception& E) {
    return dynamic_cast<const Raised*>(&E) != nullptr;
}

struct BoundaryCase {
    const char* name;
    // Points the library at a bus file or a kernel tree in `scratch`.
    std::function<void(const TempDir& scratch)> setUp;
    std::function<void()> access; // what the program does
    const char* className;
    bool (*caughtAs)(const std::exception&);
    std::string messageStart; // %DIR% stands for the scratch folder
};

const BoundaryCase Cases[] = {
    {"BusFileMissing",
     [](const TempDir& scratch) {
         setenv("VELDRO32_SIM", (scratch.Path() + "/missing.lspci").c_str(), 1);
     },
     [] { ReadConfigDword(Board, 0); }, "EBusFileError", &IsA<EBusFileError>,
     "%DIR%/missing.lspci: cannot read: No such file or directory"},
    {"PortFault",
     [](const TempDir& scratch) {
         setenv("VELDRO32_SIM", scratch.Write("bus.lspci", HostBridge + "@fault 1\n").c_str(), 1);
     },
     [] { ReadConfigDword(Board, 0); }, "EPrivilege", &IsA<EPrivilege>, "Privileged instruction"},
    {"PortTheBridgeLacks",
     [](const TempDir& scratch) {
         setenv("VELDRO32_SIM", scratch.Write("bus.lspci", HostBridge).c_str(), 1);
     },
     [] { OutPortL(0x80, 0); }, "EInvalidPort", &IsA<EInvalidPort>,
     "Port 0080 is not a port of the configuration bridge"},
    {"KernelCutTheSpaceShort",
     [](const TempDir& scratch) {
         unsetenv("VELDRO32_SIM");
         setenv("VELDRO32_SYSFS", ShortKernelTree(scratch).c_str(), 1);
     },
     [] { ReadConfigDword(Board, 0x40); }, "EConfigAccess", &IsA<EConfigAccess>,
     "Reading 0000:00:03.0 configuration offset 40h: the kernel gave only 64 bytes"},
};

void PrintTo(const BoundaryCase& c, std::ostream* out) {
    *out << c.name;
}

class ShippedLibrary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(ShippedLibrary, RaisesItsOwnClassIntoTheProgram) {
    const BoundaryCase& c = GetParam();
    const TempDir scratch;
    c.setUp(scratch);
    std::string message = c.messageStart;
    if (const auto at = message.find("%DIR%"); at != std::string::npos)
        message.replace(at, 5, scratch.Path());
    try {
        c.access();
        FAIL() << "no exception";
    } catch (const std::exception& E) {
        EXPECT_EQ(ExceptionClassName(E).toStdString(), c.className);
        EXPECT_TRUE(c.caughtAs(E)) << "a catch of " << c.className << " misses it";
        EXPECT_EQ(std::string(E.what()).substr(0, message.size()), message) << E.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Boundary, ShippedLibrary, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
