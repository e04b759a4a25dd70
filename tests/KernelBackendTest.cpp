// SPDX-License-Identifier: MIT
// The kernel backend through the ports: against this machine's functions, with lspci reading
// the same kernel files as the oracle, and against a fake sysfs tree in a temporary folder.
#include "BackendChoice.h"
#include "ChildProcess.h"
#include "Commands.h"
#include "PortRead.h"
#include "PresentFunctions.h"
#include "Privilege.h"
#include "SystemCallFault.h"
#include "TempDir.h"
#include "VELDRO32.h"
#include "VeldroErrors.h"
#include "VeldroTesting.h"
#include "pci/ConfigSpace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using veldro32::FunctionAddress;

constexpr const char* SysfsDevices = "/sys/bus/pci/devices";
using veldro32::AllOnes;
// No file is expected at this path, so a read made as nobody can't get help from an opener; the
// same text also ends the refusal message that the test for reads without root expects.
constexpr const char* NoOpener = "/nonexistent/veldro32-opener";

// Lower-case hex, as in lspci's output and the folder names under sysfs: bus C3h, device 10h,
// function 4 gives "c3:10.4". The domain is left to the callers, which put "0000:" in front where
// they need it.
std::string Name(FunctionAddress where) {
    char text[16];
    std::snprintf(text, sizeof text, "%02x:%02x.%x", where.bus, where.device, where.function);
    return text;
}

// `reg` counts dwords, not bytes, so `bytes` must hold at least 4 * reg + 4 bytes. The bytes 86 80
// 57 0D give 0D578086h. Each byte is widened before its shift because a plain uint8_t would be
// promoted to a signed int, which a top byte of 80h or more would overflow.
uint32_t LittleEndian(const std::vector<uint8_t>& bytes, unsigned reg) {
    return uint32_t(bytes[4 * reg]) | uint32_t(bytes[4 * reg + 1]) << 8 |
           uint32_t(bytes[4 * reg + 2]) << 16 | uint32_t(bytes[4 * reg + 3]) << 24;
}

// The count includes "." and ".." and the descriptor that opendir itself holds, so it is a few too
// high by a constant amount. Compare two results with each other; a single one says little.
int OpenFdCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir))
            ++count;
        closedir(dir);
    }
    return count;
}

// The descriptor of this process that has `path` open, or -1.
int FdOpenOn(const std::string& path) {
    // The links in this folder point to the opened files' absolute paths, so `path` must be given
    // in that form. Passing an error_code matters: an entry that can't be read gives an empty path
    // and is passed over instead of throwing.
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == path)
            return std::stoi(entry.path().filename().string());
    }
    return -1;
}

// Reads dword 0 and then `reg` as nobody: "<dword 0 in hex>|<error text of reg, or its value>".
std::string ReadAsNobody(const std::string& root, FunctionAddress where, unsigned reg) {
    // The child keeps the change of user, the opener path and the backend away from the tests that
    // follow. Dword 0 is read outside the try block, so this helper suits functions whose first
    // dword is readable or absent; a refusal there is not turned into text.
    return RunInChild(ChildUser::Nobody, [&] {
        veldro32::testing::SetOpenerPath(NoOpener);
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(root.c_str()));
        char first[16];
        std::snprintf(first, sizeof first, "%08X|", ReadPort(where, 0));
        try {
            // The value is in decimal, unlike dword 0 before the bar: an absent function yields
            // "FFFFFFFF|4294967295".
            return first + std::to_string(ReadPort(where, reg));
        } catch (const EConfigAccess& e) {
            return first + std::string(e.what());
        }
    });
}

// ---- This machine, with lspci as the oracle ----

struct DumpedFunction {
    // Bytes that lspci did not print stay FFh, so `shown` has to be checked before a byte is taken
    // as real.
    FunctionAddress where;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(256, 0xFF);
    std::size_t shown = 0; // bytes lspci printed (fewer than 256 without root)
};

// Functions of domain 0000 from `lspci -xxx` output.
std::vector<DumpedFunction> ParseDump(std::istream& in) {
    // The domain is optional because lspci leaves it out on machines that have just domain 0000.
    // Both "00:1f.3 ..." and "0000:00:1f.3 ..." match.
    static const std::regex Header(
        R"(^(?:([0-9a-fA-F]{4,6}):)?([0-9a-fA-F]{2}):([0-9a-fA-F]{2})\.([0-7]) .*)");
    static const std::regex HexLine(R"(^([0-9a-fA-F]{2,8}):((?: [0-9a-fA-F]{2})+)\r?$)");
    std::vector<DumpedFunction> functions;
    bool inFunction = false;
    for (std::string line; std::getline(in, line);) {
        std::smatch m;
        if (std::regex_match(line, m, Header)) {
            // A header from another domain switches collecting off, so its hex lines are not added
            // to the function before it. A header without a domain counts as domain 0.
            inFunction = !m[1].matched || std::stoul(m[1].str(), nullptr, 16) == 0;
            if (inFunction) {
                DumpedFunction f;
                f.where.bus = uint8_t(std::stoul(m[2].str(), nullptr, 16));
                f.where.device = uint8_t(std::stoul(m[3].str(), nullptr, 16));
                f.where.function = uint8_t(std::stoul(m[4].str(), nullptr, 16));
                functions.push_back(f);
            }
        } else if (inFunction && std::regex_match(line, m, HexLine)) {
            // The line "40: 05 00" fills bytes 40h and 41h and raises `shown` to 42h. Offsets from
            // 256 up are dropped, which keeps the writes inside the 256-byte vector.
            std::size_t offset = std::stoul(m[1].str(), nullptr, 16);
            std::istringstream bytes(m[2].str());
            for (std::string byte; bytes >> byte && offset < 256; ++offset) {
                functions.back().bytes[offset] = uint8_t(std::stoul(byte, nullptr, 16));
                functions.back().shown = std::max(functions.back().shown, offset + 1);
            }
        } else if (line.empty() || line == "\r") {
            // The blank line closes the function's block. Other lines that are neither header nor
            // hex dump are ignored and leave the block open, so text between the header and the
            // bytes does no harm.
            inFunction = false;
        }
    }
    return functions;
}

// Holds lspci's dump as the expected values while the backend under test reads the real devices
// folder. A machine without lspci skips these tests; an lspci that fails or lists nothing fails
// them.
class MachineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto lspci = FindLspci();
        if (!lspci)
            GTEST_SKIP() << "lspci (pciutils) is not installed; nothing to compare the kernel "
                            "backend with";
        const CommandRun run = RunCommand(*lspci + " -xxx");
        ASSERT_EQ(run.status, 0) << *lspci << " -xxx could not be run or failed";
        std::istringstream in(run.out);
        dump = ParseDump(in);
        ASSERT_FALSE(dump.empty()) << "lspci listed no functions:\n" << run.out;
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
    }
    // ReadPort takes no backend argument, so the installed one is shared by the whole process and
    // has to be dropped before the next test.
    void TearDown() override { veldro32::testing::InstallBackend(nullptr); }

    bool Listed(FunctionAddress where) const {
        for (const DumpedFunction& f : dump)
            if (f.where == where)
                return true;
        return false;
    }

    std::vector<DumpedFunction> dump;
};

// Reads as much as lspci showed and expects the kernel's refusal just past it.
void ExpectReadsAsDumped(const DumpedFunction& f, unsigned reg) {
    // The whole dword must lie inside what was printed. With 64 bytes shown, dword 15 ends at 64
    // and is compared, while dword 16 must raise. With 256 shown, the 64 dwords are compared and
    // no refusal is expected.
    if (4 * reg + 4 <= f.shown)
        EXPECT_EQ(ReadPort(f.where, reg), LittleEndian(f.bytes, reg))
            << Name(f.where) << " dword " << reg;
    else
        EXPECT_THROW(ReadPort(f.where, reg), EConfigAccess) << Name(f.where) << " dword " << reg;
}

TEST_F(MachineTest, EveryFunctionReadsAsLspciPrintsIt) {
    for (const DumpedFunction& f : dump)
        for (unsigned reg = 0; reg < 64; ++reg)
            ExpectReadsAsDumped(f, reg);
    // The same dwords again with a function switch before every read.
    for (unsigned reg = 0; reg < 64; ++reg)
        for (const DumpedFunction& f : dump)
            ExpectReadsAsDumped(f, reg);
}

TEST_F(MachineTest, AbsentFunctionsReadAllOnes) {
    // The last device and function of bus 0, a slot on a low bus and the highest address there is.
    // A machine may have one of them, hence the check against the dump.
    const FunctionAddress absent[] = {{0x00, 0x1F, 7}, {0x05, 0x00, 0}, {0xFF, 0x1F, 7}};
    for (const FunctionAddress where : absent) {
        if (Listed(where))
            continue; // present on this machine after all
        for (unsigned reg = 0; reg < 64; ++reg)
            EXPECT_EQ(ReadPort(where, reg), AllOnes) << Name(where) << " dword " << reg;
        // Reading a present function between absent ones still works.
        ExpectReadsAsDumped(dump.front(), 0);
    }
}

// The listing that tells absent functions from present ones, read in chunks so small that it
// takes many calls: every function lspci shows is present and no other.
TEST_F(MachineTest, TheDevicesListingHoldsWhatLspciShows) {
    for (const std::size_t chunk :
         {std::size_t(64), std::size_t(200), veldro32::PresentFunctions::ListingChunkBytes}) {
        veldro32::PresentFunctions present(SysfsDevices, chunk);
        for (unsigned bus = 0; bus < 256; ++bus)
            for (unsigned slot = 0; slot < 256; ++slot) {
                // `slot` packs device and function into eight bits, as PCI does: 87 is device 10,
                // function 7, and 255 is device 31, function 7. The two loops thus cover the 65536
                // addresses of the domain.
                const FunctionAddress where{uint8_t(bus), uint8_t(slot / 8), uint8_t(slot % 8)};
                // Equality checks both directions: an entry lost at the edge of a chunk shows up
                // as absent, and one misread from a name as present.
                EXPECT_EQ(present.MayBePresent(where), Listed(where))
                    << Name(where) << " in chunks of " << chunk << " bytes";
            }
    }
}

// A listing the kernel refuses part way tells nothing of what is absent: every function may be
// present, the board among them, also those lspci shows.
TEST_F(MachineTest, AFailedListingLeavesEveryFunctionPossible) {
    if (geteuid() != 0)
        GTEST_SKIP() << "the system call's fault needs root (no_new_privs stays off)";
    for (const int error : {EIO, ENOENT}) {
        const std::string report = RunInChild(ChildUser::Same, [&] {
            if (!FailSystemCall(SYS_getdents64, error))
                return std::string("no seccomp filter");
            veldro32::PresentFunctions present(SysfsDevices);
            std::string absent;
            for (unsigned bus = 0; bus < 256; ++bus)
                for (unsigned slot = 0; slot < 256; ++slot) {
                    const FunctionAddress where{uint8_t(bus), uint8_t(slot / 8), uint8_t(slot % 8)};
                    if (!present.MayBePresent(where) && absent.size() < 200)
                        absent += Name(where) + " ";
                }
            return absent;
        });
        EXPECT_EQ(report, "") << "taken as absent when getdents64 fails with "
                              << strerrorname_np(error);
    }
}

TEST_F(MachineTest, WithoutRootTheKernelGivesOnlyTheStart) {
    // Root is needed twice over: to become nobody in the child, and to have lspci print the full
    // 256 bytes that serve as expected values.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read as user nobody";
    const DumpedFunction& f = dump.front();
    ASSERT_EQ(f.shown, 256u) << "lspci as root shows 256 bytes";
    // Byte 0Eh is the header type. Its top bit marks a device with several functions and is masked
    // off, so 82h still counts as type 2, a CardBus bridge, for which the kernel gives
    // unprivileged readers 128 bytes instead of 64.
    const bool cardBus = (f.bytes[0x0E] & 0x7F) == 2;
    const unsigned limit = cardBus ? 128 : 64;
    char expected[200];
    std::snprintf(expected, sizeof expected,
                  "%08X|Run as root or install veldro32-opener: reading 0000:%s configuration "
                  "offset %02Xh needs CAP_SYS_ADMIN; there is no %s",
                  LittleEndian(f.bytes, 0), Name(f.where).c_str(), limit, NoOpener);
    // limit / 4 is the first dword past the limit: 16 at offset 40h, or 32 at offset 80h for
    // CardBus.
    EXPECT_EQ(ReadAsNobody(SysfsDevices, f.where, limit / 4), expected);
    char last[16];
    std::snprintf(last, sizeof last, "%08X|%u", LittleEndian(f.bytes, 0),
                  LittleEndian(f.bytes, limit / 4 - 1));
    EXPECT_EQ(ReadAsNobody(SysfsDevices, f.where, limit / 4 - 1), last) << "the last one given";
}

// ---- A fake tree ----

std::vector<uint8_t> Pattern(FunctionAddress where, std::size_t size) {
    // The contents depend on the address, so a read from the wrong function's file is noticed. For
    // 00:01.0 the seed is 18 and 18 * 37 = 666, or 9Ah in a byte; 00:02.0 has seed 35 and starts
    // with 0Fh. `size` does not enter the values, so a short pattern is the beginning of a longer
    // one.
    std::vector<uint8_t> bytes(size);
    const unsigned seed = where.bus * 131u + where.device * 17u + where.function * 5u + 1;
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = uint8_t(seed * 37u + i * 11u + (i >> 4) * 3u);
    return bytes;
}

// Each test gets its own folder in place of the kernel's devices folder and a backend that has not
// read anything yet. The tests then add, replace and remove function folders under `root` and
// watch what the ports return.
class FakeTreeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(root.c_str()));
    }
    void TearDown() override { veldro32::testing::InstallBackend(nullptr); }

    // The name has the form sysfs uses, such as "0000:00:01.0".
    fs::path FunctionDir(FunctionAddress where) const {
        return fs::path(root) / ("0000:" + Name(where));
    }
    std::string ConfigPath(FunctionAddress where) const {
        return (FunctionDir(where) / "config").string();
    }

    // Writes the file beside the old one and renames it over, as a new inode.
    void WriteConfig(FunctionAddress where, const std::vector<uint8_t>& bytes) const {
        fs::create_directories(FunctionDir(where));
        const std::string fresh = ConfigPath(where) + ".new";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the rename puts the file in place.
        std::ofstream(fresh, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        // The rename swaps the name to the new inode at once. A backend that still has the old
        // file open goes on reading the old bytes, which the test of the kept open file relies on.
        fs::rename(fresh, ConfigPath(where));
    }

    void ExpectReads(FunctionAddress where, const std::vector<uint8_t>& bytes) const {
        // Checks whole dwords and leaves a remainder out: 66 bytes mean dwords 0 to 15, and an
        // empty file means no check at all.
        for (unsigned reg = 0; 4 * reg + 4 <= bytes.size(); ++reg)
            EXPECT_EQ(ReadPort(where, reg), LittleEndian(bytes, reg))
                << Name(where) << " dword " << reg;
    }

    const TempDir scratch;
    // Must stay declared after `scratch`, since members are initialized in the order of their
    // declaration and this one reads the folder's path.
    const std::string root = scratch.Path();
};

// The expected messages further down spell this address out as 0000:00:01.0, so a change here has
// to be made there too.
const FunctionAddress A{0x00, 0x01, 0};
const FunctionAddress B{0x00, 0x02, 0};

TEST_F(FakeTreeTest, ReadsEachFunctionsOwnFileLittleEndian) {
    // Lower-case hex in the names, the highest bus, device and function included.
    const FunctionAddress functions[] = {
        {0x00, 0x00, 0}, {0x00, 0x1F, 7}, {0x0A, 0x0B, 2}, {0xFF, 0x1F, 7}, {0xC3, 0x10, 4}};
    for (const FunctionAddress where : functions)
        WriteConfig(where, Pattern(where, 256));
    for (const FunctionAddress where : functions)
        ExpectReads(where, Pattern(where, 256));
    // The same values once more with the function changing before each read, so a file kept from
    // the previous function would be caught.
    for (unsigned reg = 0; reg < 64; ++reg)
        for (const FunctionAddress where : functions)
            EXPECT_EQ(ReadPort(where, reg), LittleEndian(Pattern(where, 256), reg))
                << Name(where) << " dword " << reg;

    std::vector<uint8_t> bytes(256, 0);
    const uint8_t first[] = {0x86, 0x80, 0x57, 0x0D};
    std::copy(std::begin(first), std::end(first), bytes.begin());
    WriteConfig(A, bytes);
    // A literal, unlike the expectations above: a byte order mistake in LittleEndian itself can't
    // hide here.
    EXPECT_EQ(ReadPort(A, 0), 0x0D578086u);
}

// VELDRO32_SYSFS picks the tree when no simulated bus is set, and an empty VELDRO32_SIM counts as
// none set: a script may clear it so.
TEST_F(FakeTreeTest, ChosenFromTheEnvironment) {
    WriteConfig(A, Pattern(A, 256));
    const char* simulated = std::getenv("VELDRO32_SIM");
    // Copied because setenv and unsetenv may invalidate the text that getenv returned. The pointer
    // is used later just to tell an unset variable from an empty one.
    const std::string savedSim = simulated ? simulated : "";
    setenv("VELDRO32_SYSFS", root.c_str(), 1);
    for (const char* sim : {static_cast<const char*>(nullptr), ""}) {
        SCOPED_TRACE(sim ? "VELDRO32_SIM empty" : "VELDRO32_SIM unset");
        if (sim)
            setenv("VELDRO32_SIM", sim, 1);
        else
            unsetenv("VELDRO32_SIM");
        // With no backend installed, the next port read picks one from the environment. This must
        // come after the variables are set, and again in each round, or the second round would
        // read through the first round's choice.
        veldro32::testing::InstallBackend(nullptr);
        try {
            // An exception is turned into a test failure here so that the code below still puts
            // the environment back.
            ExpectReads(A, Pattern(A, 256));
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
    unsetenv("VELDRO32_SYSFS");
    if (simulated)
        setenv("VELDRO32_SIM", savedSim.c_str(), 1);
    else
        unsetenv("VELDRO32_SIM");
}

// The ending that the message gets when the reader lacks the right; a reader that has it gets the
// message without it.
constexpr const char* NeedsRoot = "; reading the rest needs root (CAP_SYS_ADMIN)";

// The kernel's limit is named; the missing right is blamed only on a reader that lacks it.
TEST_F(FakeTreeTest, ShortFilesRaiseNamingTheLimit) {
    struct Case {
        std::size_t size;
        unsigned reg;
        const char* message;
    };
    // A dword's offset is four times its number: 16 is 40h, 32 is 80h and 63 is FCh. In the
    // 66-byte case dword 16 would need bytes 64 to 67, of which two exist.
    const Case cases[] = {
        {64, 16, "Reading 0000:00:01.0 configuration offset 40h: the kernel gave only 64 bytes"},
        {64, 63, "Reading 0000:00:01.0 configuration offset FCh: the kernel gave only 64 bytes"},
        {128, 32, // CardBus
         "Reading 0000:00:01.0 configuration offset 80h: the kernel gave only 128 bytes"},
        {66, 16, // half a dword is not a dword
         "Reading 0000:00:01.0 configuration offset 40h: the kernel gave only 66 bytes"},
        {0, 0, "Reading 0000:00:01.0 configuration offset 00h: the kernel gave only 0 bytes"},
    };
    const std::string claim = HoldsSysAdmin() ? "" : NeedsRoot;
    for (const Case& c : cases) {
        // Written before the first read of bus 0, so that the function is already there when the
        // folder is listed.
        WriteConfig(A, Pattern(A, c.size));
        ReadPort(B, 0); // switch away, so the new file is opened
        ExpectReads(A, Pattern(A, c.size));
        try {
            ReadPort(A, c.reg);
            ADD_FAILURE() << "no error reading dword " << c.reg << " of " << c.size << " bytes";
        } catch (const EConfigAccess& e) {
            EXPECT_EQ(e.what(), c.message + claim);
        }
        // Dword 1 ends at byte 8, so the empty file is left out. The check shows that a refused
        // read does not spoil the file for the dwords it does have.
        if (c.size >= 8) {
            EXPECT_EQ(ReadPort(A, 1), LittleEndian(Pattern(A, c.size), 1)) << "still readable";
        }
    }
}

TEST_F(FakeTreeTest, ShortFileReadByNobodyNamesTheMissingRight) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read as user nobody";
    WriteConfig(A, Pattern(A, 64));
    // Mode 0711 lets nobody pass through the folder to a file whose name is known but not list the
    // folder, so the backend has to manage without a listing.
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    char first[16];
    std::snprintf(first, sizeof first, "%08X|", LittleEndian(Pattern(A, 64), 0));
    // The ending is expected whatever rights the test itself has, because it is the child, running
    // as nobody, that reads.
    EXPECT_EQ(ReadAsNobody(root, A, 16),
              first +
                  std::string("Reading 0000:00:01.0 configuration offset 40h: the kernel gave "
                              "only 64 bytes") +
                  NeedsRoot);
}

// A `config` that is a FIFO, with or without a writer, fails at once and names the file.
TEST_F(FakeTreeTest, FifoConfigFailsWithoutWaiting) {
    WriteConfig(B, Pattern(B, 256));
    fs::create_directories(FunctionDir(A));
    ASSERT_EQ(mkfifo(ConfigPath(A).c_str(), 0600), 0) << std::strerror(errno);
    // Both ways to hang are tried: opening a FIFO for reading normally waits for a writer, and
    // reading one waits for data as long as a writer holds it open.
    for (const bool writerHoldsIt : {false, true}) {
        const std::string report = OutcomeWithoutWaiting(ConfigPath(A), writerHoldsIt, [&] {
            // Installed inside the callback so that both rounds start from a backend with no file
            // open.
            veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(root.c_str()));
            std::string outcome = "accepted";
            try {
                ReadPort(A, 0);
            } catch (const EConfigAccess& e) {
                outcome = e.what();
            }
            // Another function still reads afterwards.
            return outcome +
                   (ReadPort(B, 3) == LittleEndian(Pattern(B, 256), 3) ? "" : " (B unreadable)");
        });
        // rfind with position 0 tests for a prefix. The system's own text after it is left open.
        EXPECT_EQ(report.rfind("Cannot read " + ConfigPath(A) + " at offset 00h: ", 0), 0u)
            << report << (writerHoldsIt ? " (a writer holds it)" : "");
        // A parenthesis would come from the "(B unreadable)" added above, so its absence means
        // that the other function still read correctly.
        EXPECT_EQ(report.find('('), std::string::npos) << report;
    }
}

TEST_F(FakeTreeTest, MissingFunctionsReadAllOnes) {
    WriteConfig(A, Pattern(A, 256));
    fs::create_directories(FunctionDir(B)); // a folder without a config file
    // Four kinds of absence: a folder without its file, no folder on the same bus, another bus,
    // and another function of a device that does exist.
    const FunctionAddress missing[] = {B, {0x00, 0x03, 0}, {0x05, 0x00, 0}, {0x00, 0x01, 1}};
    for (const FunctionAddress where : missing) {
        for (unsigned reg = 0; reg < 64; ++reg)
            EXPECT_EQ(ReadPort(where, reg), AllOnes) << Name(where) << " dword " << reg;
        EXPECT_EQ(ReadPort(A, 5), LittleEndian(Pattern(A, 256), 5));
    }
}

TEST_F(FakeTreeTest, FunctionsComeAndGo) {
    WriteConfig(A, Pattern(A, 256));
    WriteConfig(B, Pattern(B, 256));
    EXPECT_EQ(ReadPort(A, 0), LittleEndian(Pattern(A, 256), 0));
    EXPECT_EQ(ReadPort(B, 0), LittleEndian(Pattern(B, 256), 0));
    // The read of the other function just before has closed this one's file, so the next read has
    // to look for the path again and finds it gone.
    fs::remove_all(FunctionDir(A));
    EXPECT_EQ(ReadPort(A, 0), AllOnes) << "removed";
    EXPECT_EQ(ReadPort(A, 1), AllOnes) << "removed";
    // It comes back while it is the selected function: found without a switch.
    WriteConfig(A, Pattern(B, 256));
    // The returning file has different contents, so a value remembered from before the removal
    // would not pass.
    EXPECT_EQ(ReadPort(A, 1), LittleEndian(Pattern(B, 256), 1)) << "back";
}

// A cgroup of its own, removed when it goes out of scope: a kernfs folder, like a function's in
// sysfs, whose files fail every read with ENODEV once it is gone.
class Cgroup {
  public:
    // Tries the cgroup2 mounts in turn until one accepts a new folder. The process id in the name
    // keeps test runs at the same time apart. `path` is set only after mkdir succeeds, so a folder
    // that was already there is not taken over and later removed.
    Cgroup() {
        std::ifstream mounts("/proc/self/mounts");
        for (std::string device, folder, type, rest;
             mounts >> device >> folder >> type && std::getline(mounts, rest);)
            if (type == "cgroup2") {
                const std::string made = folder + "/morvane-test-" + std::to_string(getpid());
                if (mkdir(made.c_str(), 0755) == 0) {
                    path = made;
                    return;
                }
            }
    }
    ~Cgroup() { Remove(); }
    Cgroup(const Cgroup&) = delete;
    Cgroup& operator=(const Cgroup&) = delete;
    const std::string& Path() const { return path; } // empty where none could be made
    // The path is cleared as it is handed to rmdir, so a second call, such as the destructor's
    // after an explicit Remove, returns false without touching the file system.
    bool Remove() { return !path.empty() && rmdir(std::exchange(path, "").c_str()) == 0; }

  private:
    std::string path;
};

TEST_F(FakeTreeTest, AFunctionRemovedWhileItsFileIsOpenReadsAllOnes) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root: a cgroup the test makes and removes stands for the function";
    Cgroup gone;
    if (gone.Path().empty())
        GTEST_SKIP() << "no cgroup2 hierarchy that takes a new cgroup";
    WriteConfig(B, Pattern(B, 256));
    fs::create_directories(FunctionDir(A));
    // The link makes the backend open a kernel file that can disappear while it is open, which an
    // ordinary file in the temporary folder can't do: its inode would live on.
    fs::create_symlink(gone.Path() + "/cgroup.type", ConfigPath(A)); // "domain\n"
    EXPECT_EQ(ReadPort(A, 0), LittleEndian({'d', 'o', 'm', 'a'}, 0)) << "its file is open";
    ASSERT_TRUE(gone.Remove()) << std::strerror(errno);
    // The open descriptor now fails with ENODEV, and this has to count as an absent function, not
    // as an error.
    EXPECT_EQ(ReadPort(A, 0), AllOnes) << "removed while its file was open";
    // Whether the backend keeps its descriptor or opens the path again, the answer must stay the
    // same: the link now leads nowhere.
    EXPECT_EQ(ReadPort(A, 1), AllOnes) << "and after";
    EXPECT_EQ(ReadPort(B, 3), LittleEndian(Pattern(B, 256), 3));
}

// Dword 0 of function 0 of each device of `bus`, as a bus scan reads them.
std::vector<uint32_t> ScanBus(uint8_t bus) {
    // The index in the result is the device number, so found[5] belongs to device 5.
    std::vector<uint32_t> found;
    for (uint8_t device = 0; device < 32; ++device)
        found.push_back(ReadPort({bus, device, 0}, 0));
    return found;
}

TEST_F(FakeTreeTest, AFunctionThatAppearsBetweenScansOfItsBusIsFound) {
    const FunctionAddress late{0x00, 0x05, 0};
    const uint32_t lateId = LittleEndian(Pattern(late, 256), 0);
    WriteConfig(A, Pattern(A, 256));
    EXPECT_EQ(ScanBus(0)[5], AllOnes);
    // Absent slots are known from the folder's listing, taken once for the bus: one that
    // appears while its bus is being scanned is not tried before the next scan of the bus.
    WriteConfig(late, Pattern(late, 256));
    EXPECT_EQ(ReadPort(late, 0), AllOnes) << "not listed when its bus was";
    EXPECT_EQ(ReadPort(A, 0), LittleEndian(Pattern(A, 256), 0)) << "listed functions are read";
    // An empty bus scanned in between, so that the second pass over bus 0 begins with a change of
    // bus.
    EXPECT_EQ(ScanBus(1), std::vector<uint32_t>(32, AllOnes));
    const auto again = ScanBus(0);
    EXPECT_EQ(again[5], lateId) << "found by the next scan of its bus";
    EXPECT_EQ(again[1], LittleEndian(Pattern(A, 256), 0));
    EXPECT_EQ(again[2], AllOnes);
}

TEST_F(FakeTreeTest, OneListingServesAScanUpTheBuses) {
    const FunctionAddress higher{0x07, 0x03, 0}, lower{0x02, 0x04, 0};
    WriteConfig(A, Pattern(A, 256));
    EXPECT_EQ(ScanBus(0)[1], LittleEndian(Pattern(A, 256), 0));
    // Functions that appear after the scan has begun are not tried before the next scan, on a
    // bus still ahead of it as on one behind it.
    WriteConfig(higher, Pattern(higher, 256));
    WriteConfig(lower, Pattern(lower, 256));
    EXPECT_EQ(ScanBus(2)[4], AllOnes) << "appeared after the scan's listing";
    EXPECT_EQ(ScanBus(7)[3], AllOnes) << "appeared after the scan's listing";
    EXPECT_EQ(ReadPort(higher, 0), AllOnes) << "the same bus again";
    // A scan that starts again from a lower bus lists the folder again.
    EXPECT_EQ(ScanBus(2)[4], LittleEndian(Pattern(lower, 256), 0)) << "the next scan";
    EXPECT_EQ(ScanBus(7)[3], LittleEndian(Pattern(higher, 256), 0)) << "the next scan";
    // One that is removed before the next scan reads all ones there.
    fs::remove_all(FunctionDir(A));
    EXPECT_EQ(ScanBus(0)[1], AllOnes) << "removed before the next scan";
}

TEST_F(FakeTreeTest, KeepsTheOpenFileUntilTheFunctionChanges) {
    const std::vector<uint8_t> before = Pattern(A, 256), after = Pattern(B, 256);
    WriteConfig(A, before);
    WriteConfig(B, after);
    EXPECT_EQ(ReadPort(A, 0), LittleEndian(before, 0));
    WriteConfig(A, after); // a new file under the old name
    // The old inode stays readable through the descriptor the backend holds, although its name now
    // leads to the new file.
    ExpectReads(A, before);
    ReadPort(B, 0);
    ExpectReads(A, after);
}

TEST_F(FakeTreeTest, SwitchingFunctionsLeaksNoDescriptor) {
    WriteConfig(A, Pattern(A, 256));
    WriteConfig(B, Pattern(B, 256));
    const FunctionAddress absent{0x00, 0x07, 0};
    ReadPort(absent, 0); // the devices folder, held open for its listings
    const int before = OpenFdCount();
    for (int round = 0; round < 1000; ++round) {
        ReadPort(A, round % 64);
        ReadPort(absent, 0);
        ReadPort(B, 0);
        ReadPort(A, 0);
    }
    EXPECT_EQ(OpenFdCount(), before + 1) << "one file open: A's, read whole and current";
    const int fd = FdOpenOn(ConfigPath(A));
    ASSERT_GE(fd, 0) << "the last function's file is the one open";
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    ReadPort(absent, 0);
    EXPECT_EQ(OpenFdCount(), before + 1) << "an absent function holds nothing open; A, read "
                                            "past its first 64 bytes, stays open";
    EXPECT_EQ(FdOpenOn(ConfigPath(A)), fd);
    ReadPort(B, 0);
    EXPECT_EQ(OpenFdCount(), before + 2) << "B, current, beside A";
    ReadPort(absent, 0);
    EXPECT_EQ(OpenFdCount(), before + 1) << "B, never read whole, is closed when left";
    veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(root.c_str()));
    EXPECT_EQ(OpenFdCount(), before - 1) << "the old backend closed its files and its folder";
}

// A function read past its first 64 bytes keeps its file while others are read, as a watcher of
// several boards needs once it has given up the capability that opened them; a file that is no
// longer the function's (removed, or replaced by a new one) is let go.
TEST_F(FakeTreeTest, KeepsTheFileOfEachFunctionReadWhole) {
    const FunctionAddress c{0x00, 0x03, 0};
    for (const FunctionAddress where : {A, B, c})
        WriteConfig(where, Pattern(where, 256));
    ExpectReads(A, Pattern(A, 256));
    ExpectReads(B, Pattern(B, 256));
    ReadPort(c, 0);
    const int a = FdOpenOn(ConfigPath(A)), b = FdOpenOn(ConfigPath(B));
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    for (int round = 0; round < 3; ++round) {
        ExpectReads(A, Pattern(A, 256));
        ReadPort(c, 0);
        ExpectReads(B, Pattern(B, 256));
    }
    EXPECT_EQ(FdOpenOn(ConfigPath(A)), a) << "A's file was not opened again";
    EXPECT_EQ(FdOpenOn(ConfigPath(B)), b) << "B's file was not opened again";

    // Replaced by a new file under the same name: read from the new one.
    WriteConfig(A, Pattern(c, 256));
    ReadPort(c, 0);
    ExpectReads(A, Pattern(c, 256));
    // Removed while held (the listing still names it): reads all ones.
    ReadPort(c, 0);
    fs::remove_all(FunctionDir(B));
    EXPECT_EQ(ReadPort(B, 0), AllOnes);
    EXPECT_EQ(ReadPort(B, 20), AllOnes);
}

TEST_F(FakeTreeTest, UnreadableConfigGivesTheSystemsText) {
    // `make` builds the broken function folder and `message` gives the expected error for its
    // config path. The latter is a plain function pointer, so its lambdas can't capture anything.
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> make;
        std::string (*message)(const std::string& path);
    };
    const Case cases[] = {
        {"config is a folder", [](const fs::path& dir) { fs::create_directories(dir / "config"); },
         [](const std::string& path) {
             // A folder can be opened for reading and fails at the first read, hence "Cannot read"
             // with an offset here and "Cannot open" in the other two cases.
             return "Cannot read " + path + " at offset 00h: " + std::strerror(EISDIR);
         }},
        {"config links to itself",
         [](const fs::path& dir) {
             fs::create_directories(dir);
             fs::create_symlink("config", dir / "config");
         },
         [](const std::string& path) {
             return "Cannot open " + path + ": " + std::strerror(ELOOP);
         }},
        {"the function is a file",
         [](const fs::path& dir) { std::ofstream(dir.string()) << "not a folder"; },
         [](const std::string& path) {
             // ENOTDIR has to raise, unlike a missing file or folder, which reads as all ones.
             return "Cannot open " + path + ": " + std::strerror(ENOTDIR);
         }},
    };
    WriteConfig(B, Pattern(B, 256));
    for (const Case& c : cases) {
        fs::remove_all(FunctionDir(A));
        c.make(FunctionDir(A));
        // Moves the selection away, so the next read opens the config file just made.
        ReadPort(B, 0);
        // The second attempt repeats the read with the function still selected: the failure must
        // be reported again and not turn into all ones.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                ReadPort(A, 0);
                ADD_FAILURE() << c.what << ": no error";
            } catch (const EConfigAccess& e) {
                EXPECT_EQ(e.what(), c.message(ConfigPath(A))) << c.what;
            }
        }
        EXPECT_EQ(ReadPort(B, 3), LittleEndian(Pattern(B, 256), 3)) << c.what;
    }
}

TEST_F(FakeTreeTest, RefusedOpenGivesTheSystemsText) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to read as user nobody";
    WriteConfig(A, Pattern(A, 256));
    fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    fs::permissions(ConfigPath(A), fs::perms::none);
    // The folder can't be listed here, but looking up the missing name still tells that there is
    // no such function. It must not be mistaken for a refusal.
    EXPECT_EQ(ReadAsNobody(root, B, 0), "FFFFFFFF|4294967295") << "absent stays absent";
    const std::string expected = "Cannot open " + ConfigPath(A) + ": " + std::strerror(EACCES);
    // ReadAsNobody doesn't fit here because its read of dword 0 is not caught, and that is the
    // read that fails. The child must be nobody, since root would open the file in spite of its
    // mode.
    EXPECT_EQ(RunInChild(ChildUser::Nobody,
                         [&]() -> std::string {
                             veldro32::testing::InstallBackend(
                                 veldro32::MakeKernelBackend(root.c_str()));
                             try {
                                 return std::to_string(ReadPort(A, 0));
                             } catch (const EConfigAccess& e) {
                                 return e.what();
                             }
                         }),
              expected);
}

} // namespace
