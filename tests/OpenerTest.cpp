// SPDX-License-Identifier: MIT
// veldro32-opener on this machine's real bus: copies of it with the installed capability, run as
// the tests' own user, as a desktop user would. Its refusals, the descriptor it hands over and its
// capability drop; then the library and the window reaching past the first 64 bytes through it.
#include "BackendChoice.h"
#include "CapableCopy.h"
#include "ChildProcess.h"
#include "FormDriver.h"
#include "OpenerClient.h"
#include "PortRead.h"
#include "SystemCallFault.h"
#include "VELDRO32.h"
#include "VeldroErrors.h"
#include "VeldroTesting.h"
#include "pci/ConfigSpace.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QStatusBar>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using veldro32::FunctionAddress;

constexpr const char* SysfsDevices = "/sys/bus/pci/devices";
const FunctionAddress HostBridge{0, 0, 0}; // 00:00.0: on every PC, and never a Quarnel
constexpr const char* HostBridgeName = "0000:00:00.0";

// What the opener's standard input is.
enum class Input { Socket, Pipe, InternetSocket };

struct OpenerRun {
    int status = -1;       // exit status; -1 when it did not exit normally
    std::string told;      // what it sent on the socket
    std::string errorText; // what it wrote to standard error
    int fd = -1;           // the descriptor it handed over
};

// How long a test waits for an opener to say all it has to say: far more than the library does.
constexpr std::chrono::seconds OpenerTalkLimit{20};

// Whether `fd` has something to read (or its end) before `deadline`.
bool ReadableBefore(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watched{fd, POLLIN, 0};
        const int ready = left.count() > 0 ? poll(&watched, 1, int(left.count())) : 0;
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
    }
}

// Runs `program` with `args` and exactly the environment `env`, as `user`. One that has not
// ended its talk within OpenerTalkLimit is killed, and what it said so far is what it said.
OpenerRun RunOpener(const std::string& program, const std::vector<std::string>& args,
                    const std::vector<std::string>& env = {}, ChildUser user = ChildUser::Throwaway,
                    Input input = Input::Socket) {
    OpenerRun run;
    const std::optional<TestAccount> account =
        user == ChildUser::Throwaway ? TestUser() : std::nullopt;
    if (user == ChildUser::Throwaway && !account) {
        ADD_FAILURE() << "no user " << TestUserName;
        return run;
    }
    int ends[2], errors[2];
    if (input == Input::Socket) {
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    } else if (input == Input::Pipe) {
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0); // the opener gets the read end
    } else {
        ends[0] = -1;
        ends[1] = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    }
    EXPECT_EQ(pipe2(errors, O_CLOEXEC), 0);
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText = env;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        if ((user == ChildUser::Nobody && !BecomeNobody()) ||
            (user == ChildUser::Throwaway && !BecomeUser(account->uid, account->gid)))
            _exit(120);
        dup2(input == Input::Pipe ? ends[0] : ends[1], 0);
        dup2(errors[1], 2);
        execve(program.c_str(), argv.data(), envp.data());
        _exit(121);
    }
    close(errors[1]);
    const auto deadline = std::chrono::steady_clock::now() + OpenerTalkLimit;
    if (input == Input::Socket) {
        close(ends[1]);
        while (ReadableBefore(ends[0], deadline)) {
            char text[512];
            alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))];
            iovec data{text, sizeof text};
            msghdr header{};
            header.msg_iov = &data;
            header.msg_iovlen = 1;
            header.msg_control = control;
            header.msg_controllen = sizeof control;
            const ssize_t got = recvmsg(ends[0], &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            if (got <= 0)
                break;
            run.told.append(text, std::size_t(got));
            for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
                if (c->cmsg_type == SCM_RIGHTS)
                    std::memcpy(&run.fd, CMSG_DATA(c), sizeof run.fd);
        }
        close(ends[0]);
    } else {
        close(ends[0]);
        close(ends[1]);
    }
    char buffer[512];
    for (ssize_t got;
         ReadableBefore(errors[0], deadline) && (got = read(errors[0], buffer, sizeof buffer)) > 0;)
        run.errorText.append(buffer, std::size_t(got));
    close(errors[0]);
    if (std::chrono::steady_clock::now() >= deadline) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << program << " talked for longer than " << OpenerTalkLimit.count() << " s";
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status))
        run.status = WEXITSTATUS(status);
    return run;
}

std::vector<uint8_t> ReadAll(int fd) {
    std::vector<uint8_t> bytes(4096);
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), 0);
    bytes.resize(got > 0 ? std::size_t(got) : 0);
    return bytes;
}

std::vector<uint8_t> RootsRead(const std::string& name) {
    const int fd = open((std::string(SysfsDevices) + "/" + name + "/config").c_str(), O_RDONLY);
    std::vector<uint8_t> bytes = fd >= 0 ? ReadAll(fd) : std::vector<uint8_t>{};
    if (fd >= 0)
        close(fd);
    bytes.resize(std::min<std::size_t>(bytes.size(), 256));
    return bytes;
}

std::string Hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08X", value);
    return text;
}

std::string HostBridgeId() {
    const std::vector<uint8_t> bytes = RootsRead(HostBridgeName);
    if (bytes.size() < 4)
        return "?";
    return Hex(uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 |
               uint32_t(bytes[3]) << 24);
}

// The value of a "Cap...:" field, or of "NoNewPrivs:", in the lines of /proc/<pid>/status.
std::optional<uint64_t> StatusField(const std::string& lines, const std::string& field) {
    const std::regex pattern(field + R"(:\s*([0-9a-fA-F]+))");
    std::smatch m;
    if (!std::regex_search(lines, m, pattern))
        return std::nullopt;
    return std::stoull(m[1].str(), nullptr, 16);
}

// Copies of the openers with the installed capability, out of every other user's reach
// (CapableCopy.h), bound for the children in this process's own mount namespace; beside them, in
// a folder the tests' user can reach, what needs no capability. The children that run openers
// or the library run as the tests' own user (TestUser), not dumpable.
class OpenerTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        SkipReason.clear();
        if (geteuid() != 0) {
            SkipReason = "needs root: it gives copies of the opener a file capability and runs "
                         "them as another user";
            return;
        }
        if (!TestUser()) {
            SkipReason = std::string("no user ") + TestUserName + " (useradd)";
            return;
        }
        // Once for the process: CTest runs each case on its own, but a plain run has them all.
        static const std::string PrivateMounts = MakeMountsPrivate();
        if (!PrivateMounts.empty()) {
            SkipReason = PrivateMounts;
            return;
        }
        std::string pattern = (fs::temp_directory_path() / "veldro32-opener-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            SkipReason = std::string("no temporary folder: ") + std::strerror(errno);
            return;
        }
        Folder = pattern;
        fs::permissions(Folder, fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
        fs::create_directories(fs::path(Folder) / "plain");
        fs::create_directories(fs::path(Folder) / "capable");
        for (const std::string& target : {Bound("real"), Bound("any"), Bound("any-nosuid")})
            std::ofstream{target};
        RealCopy = std::make_unique<CapableCopy>(OPENER_PATH, InstalledCapability,
                                                 std::vector<CopyMount>{{Bound("real")}});
        AnyCopy = std::make_unique<CapableCopy>(
            OPENER_TEST_PATH, InstalledCapability,
            std::vector<CopyMount>{{Bound("any")}, {Bound("any-nosuid"), true}});
        for (const CapableCopy* copy : {RealCopy.get(), AnyCopy.get()})
            if (!copy->Error().empty()) {
                SkipReason = copy->Error();
                return;
            }
        fs::copy_file(OPENER_PATH, Plain());
        fs::copy_file(HOSTILE_PRELOAD_PATH, Hostile());
        fs::permissions(fs::path(Folder) / "plain",
                        fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
    }
    static void TearDownTestSuite() {
        std::error_code error;
        if (!Folder.empty()) {
            for (const std::string& target : {Bound("real"), Bound("any"), Bound("any-nosuid")})
                umount2(target.c_str(), MNT_DETACH);
            fs::remove_all(Folder, error);
        }
        Folder.clear();
        RealCopy.reset();
        AnyCopy.reset();
    }
    void SetUp() override {
        if (!SkipReason.empty())
            GTEST_SKIP() << SkipReason;
    }
    void TearDown() override {
        veldro32::testing::SetOpenerPath("");
        veldro32::testing::InstallBackend(nullptr);
    }

    // The copies with the capability, for this process and the children that exec them.
    static std::string Real() { return RealCopy->Path(); }
    static std::string AnyDevice() { return AnyCopy->Path(); }
    static std::string Plain() { return Folder + "/plain/veldro32-opener"; } // no capability
    static std::string Hostile() { return Folder + "/hostile.so"; }
    static std::string Hung() { return Script("hung", "exec sleep 1000"); }
    // Where a copy is bound for the children that close their descriptors before they start it.
    static std::string Bound(const std::string& name) { return Folder + "/capable/" + name; }
    // `opener` as the library reaches it from a child of this process.
    static std::string ForLibrary(const std::string& opener) {
        if (opener == Real())
            return Bound("real");
        if (opener == AnyDevice())
            return Bound("any");
        return opener;
    }

    // Runs `body` in a child as the tests' own user, after `asRoot` (when given) has prepared the
    // child as root: what it reports, or what went wrong.
    static std::string RunAsTestUser(const std::function<std::string()>& body,
                                     const std::function<std::string()>& asRoot = nullptr) {
        const std::optional<TestAccount> account = TestUser();
        if (!account)
            return std::string("no user ") + TestUserName;
        return RunInChild(ChildUser::Same, [&]() -> std::string {
            if (asRoot)
                if (std::string failed = asRoot(); !failed.empty())
                    return failed;
            if (!BecomeUser(account->uid, account->gid))
                return "cannot change user";
            return body();
        });
    }

    // A shell script as the opener, in a folder user nobody can reach.
    static std::string Script(const std::string& name, const std::string& body) {
        const fs::path runs = fs::path(Folder) / "runs";
        fs::create_directories(runs);
        fs::permissions(runs, fs::perms::all);
        const fs::path script = runs / name;
        std::ofstream(script) << "#!/bin/sh\n" << body << "\n";
        fs::permissions(script,
                        fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
        return script.string();
    }
    // An opener that hands over `path`, opened read-only, whatever it is asked for.
    static std::string HandingOver(const std::string& name, const std::string& path) {
        return Script(name, "exec /usr/bin/python3 -c 'import os, socket\n"
                            "socket.send_fds(socket.socket(fileno=0), [b\"+\"], [os.open(\"" +
                                path + "\", os.O_RDONLY)])'");
    }
    // Dword 16 of the host bridge as this process reads it through `opener`, or why it cannot.
    static std::string HostBridgeThrough(const std::string& opener) {
        veldro32::testing::SetOpenerPath(opener);
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
        try {
            return Hex(ReadPort(HostBridge, 16));
        } catch (const EConfigAccess& e) {
            return std::string(e.what());
        }
    }

    static std::unique_ptr<CapableCopy> RealCopy, AnyCopy;
    static std::string Folder;
    static std::string SkipReason;
};

std::unique_ptr<CapableCopy> OpenerTest::RealCopy, OpenerTest::AnyCopy;
std::string OpenerTest::Folder;
std::string OpenerTest::SkipReason;

TEST_F(OpenerTest, RefusesEverythingButAQuarnelsName) {
    const std::string tooLong(4096, 'a');
    const std::string notThere = "0000:00:1f.7"; // a free slot on any machine with few devices
    ASSERT_FALSE(fs::exists(std::string(SysfsDevices) + "/" + notThere));
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::string usage = "the argument is not a function name 0000:bb:dd.f (lower-case hex, "
                              "device 00-1f, function 0-7)";
    const Case cases[] = {
        {"no argument", {}, 2, "takes exactly one argument, a function name such as 0000:03:00.0"},
        {"two arguments",
         {HostBridgeName, HostBridgeName},
         2,
         "takes exactly one argument, a function name such as 0000:03:00.0"},
        {"a parent folder", {"../0000:00:00.0"}, 2, usage},
        {"a name that climbs out", {"0000:00:00.0/../../../../../etc/shadow"}, 2, usage},
        {"another domain", {"0001:00:00.0"}, 2, usage},
        {"upper-case bus", {"0000:0A:00.0"}, 2, usage},
        {"upper-case device", {"0000:00:1F.0"}, 2, usage},
        {"device 20", {"0000:00:20.0"}, 2, usage},
        {"function 8", {"0000:00:00.8"}, 2, usage},
        {"one character too many", {"0000:00:00.00"}, 2, usage},
        {"overlong", {tooLong}, 2, usage},
        {"empty", {""}, 2, usage},
        {"without the domain", {"00:00.0"}, 2, usage},
        {"a function that is not there", {notThere}, 1, notThere + ": no such function"},
        {"not a Quarnel",
         {HostBridgeName},
         1,
         std::string(HostBridgeName) + " is not a Quarnel (its dword 0 is " + HostBridgeId() +
             ", not 7A3158C2)"},
    };
    // A tree where 00:00.0 would be a Quarnel, for an opener that took its root from a setting.
    const std::string fakeTree = Folder + "/fake";
    fs::create_directories(fakeTree + "/0000:00:00.0");
    std::ofstream(fakeTree + "/0000:00:00.0/config", std::ios::binary).write("\xC2\x58\x31\x7A", 4);
    fs::create_directories(Folder + "/bin");
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"LD_PRELOAD=" + Hostile()},
        {"VELDRO32_SYSFS=" + fakeTree, "VELDRO32_SIM=" + fakeTree},
        {"PATH=" + Folder + "/bin:" + Folder, "LD_LIBRARY_PATH=" + Folder, "IFS=/"},
    };
    for (const Case& c : cases) {
        for (const auto& env : environments) {
            const std::string where = std::string(c.what) + (env.empty() ? "" : " with " + env[0]);
            const OpenerRun run = RunOpener(Real(), c.args, env);
            EXPECT_EQ(run.status, c.status) << where << ": " << run.errorText;
            EXPECT_EQ(run.errorText, "veldro32-opener: " + c.message + "\n") << where;
            EXPECT_EQ(run.told, c.message) << where;
            EXPECT_EQ(run.fd, -1) << where << ": handed a descriptor over";
            if (run.fd >= 0)
                close(run.fd);
        }
    }
    // Where the loader is not in secure mode, the same library does take over.
    EXPECT_EQ(RunOpener(Plain(), {HostBridgeName}, {"LD_PRELOAD=" + Hostile()}).status, 42);
}

TEST_F(OpenerTest, RefusesWithoutASocketOrACapability) {
    for (const Input input : {Input::Pipe, Input::InternetSocket}) {
        const OpenerRun run = RunOpener(Real(), {HostBridgeName}, {}, ChildUser::Throwaway, input);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.errorText, "veldro32-opener: standard input is not a Unix socket to hand "
                                 "the descriptor over on\n");
    }
    const OpenerRun run = RunOpener(Plain(), {HostBridgeName});
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.told,
              "it has no CAP_SYS_ADMIN, so the kernel would give it no more than you get");
    EXPECT_EQ(run.fd, -1);
}

TEST_F(OpenerTest, HandsOverAReadOnlyDescriptorOfTheWholeSpace) {
    const OpenerRun run = RunOpener(AnyDevice(), {HostBridgeName});
    ASSERT_EQ(run.status, 0) << run.errorText;
    ASSERT_GE(run.fd, 0) << run.told;
    EXPECT_EQ(fcntl(run.fd, F_GETFL) & O_ACCMODE, O_RDONLY);
    const unsigned char byte = 0;
    EXPECT_EQ(write(run.fd, &byte, 1), -1) << "a write went through";
    EXPECT_EQ(errno, EBADF);
    std::vector<uint8_t> bytes = ReadAll(run.fd);
    close(run.fd);
    bytes.resize(std::min<std::size_t>(bytes.size(), 256));
    EXPECT_EQ(bytes.size(), 256u) << "opened with CAP_SYS_ADMIN";
    EXPECT_EQ(bytes, RootsRead(HostBridgeName));
}

// CAP_SYS_ADMIN is in effect for the open() alone, and gone, with every other capability,
// before the opener reads or says anything.
TEST_F(OpenerTest, HoldsItsCapabilityInEffectOnlyToOpen) {
    constexpr uint64_t SysAdmin = uint64_t(1) << 21;
    struct Case {
        const char* who;
        ChildUser user;
        uint64_t permittedAtStart; // at least these bits
        bool boundingEmptied;      // only with CAP_SETPCAP, that is as root
    };
    const Case cases[] = {
        {"a user, with the file capability", ChildUser::Throwaway, SysAdmin, false},
        {"root", ChildUser::Same, SysAdmin | (uint64_t(1) << 8 /* CAP_SETPCAP */), true},
    };
    for (const Case& c : cases) {
        const OpenerRun run = RunOpener(AnyDevice(), {HostBridgeName}, {}, c.user);
        ASSERT_EQ(run.status, 0) << c.who << ": " << run.errorText;
        close(run.fd);
        const std::regex moments(R"(started: (.*)\| opening: (.*)\| dropped: (.*))");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(run.told, m, moments)) << c.who << ": " << run.told;
        const std::string started = m[1], opening = m[2], dropped = m[3];
        const auto permitted = StatusField(started, "CapPrm");
        ASSERT_TRUE(permitted) << run.told;
        EXPECT_EQ(*permitted & c.permittedAtStart, c.permittedAtStart) << c.who << ": " << started;
        EXPECT_EQ(StatusField(started, "CapEff"), 0u) << c.who << ": " << started;
        EXPECT_EQ(StatusField(opening, "CapEff"), SysAdmin) << c.who << ": " << opening;
        EXPECT_EQ(StatusField(started, "NoNewPrivs"), 0u) << c.who;
        for (const char* set : {"CapInh", "CapPrm", "CapEff", "CapAmb"})
            EXPECT_EQ(StatusField(dropped, set), 0u) << c.who << ", " << set << ": " << dropped;
        EXPECT_EQ(StatusField(dropped, "NoNewPrivs"), 1u) << c.who << ": " << dropped;
        if (c.boundingEmptied) {
            EXPECT_EQ(StatusField(dropped, "CapBnd"), 0u) << c.who << ": " << dropped;
        }
    }
}

// The capability sets of `pid` from /proc once it is blocked in system call `number`; nothing
// when it does not get there within 5 s.
std::optional<std::string> StatusWhenBlockedIn(pid_t pid, long number) {
    const std::string proc = "/proc/" + std::to_string(pid);
    for (int attempt = 0; attempt < 500; ++attempt) {
        std::ifstream call(proc + "/syscall");
        long current = -1;
        if (call >> current && current == number) {
            std::ifstream status(proc + "/status");
            return std::string(std::istreambuf_iterator<char>(status), {});
        }
        usleep(10000);
    }
    return std::nullopt;
}

// Fills what `fd` writes into until one more byte would block; `fd` blocks again afterwards.
void FillUp(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string block(4096, 'x');
    for (const std::size_t size : {block.size(), std::size_t(1)})
        while (write(fd, block.data(), size) > 0) {
        }
    fcntl(fd, F_SETFL, flags);
}

// A caller that keeps the opener's standard error or its socket full holds the opener in its
// refusal as long as it likes: by then the opener must have nothing in effect and nothing left.
TEST_F(OpenerTest, BlocksOnItsCallerOnlyWithoutCapabilities) {
    struct Case {
        const char* what;
        bool fullSocket; // else the standard error pipe is full
        long blockedIn;
    };
    for (const Case& c : {Case{"a full standard error", false, SYS_write},
                          Case{"a full socket", true, SYS_sendto}}) {
        int ends[2], errors[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
        FillUp(c.fullSocket ? ends[1] : errors[1]);
        const std::string program = Real();
        const TestAccount user = *TestUser();
        const pid_t pid = fork();
        if (pid == 0) {
            if (!BecomeUser(user.uid, user.gid))
                _exit(120);
            dup2(ends[1], 0);
            dup2(errors[1], 2);
            char* const argv[] = {const_cast<char*>(program.c_str()),
                                  const_cast<char*>("0001:00:00.0"), nullptr};
            char* const noEnvironment[] = {nullptr};
            execve(program.c_str(), argv, noEnvironment);
            _exit(121);
        }
        close(ends[1]);
        close(errors[1]);
        const std::optional<std::string> status = StatusWhenBlockedIn(pid, c.blockedIn);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(ends[0]);
        close(errors[0]);
        ASSERT_TRUE(status) << c.what << ": the opener never blocked in system call "
                            << c.blockedIn;
        for (const char* set : {"CapEff", "CapPrm"})
            EXPECT_EQ(StatusField(*status, set), 0u) << c.what << ", " << set;
    }
}

// Writes the user namespace maps of the process whose PID comes through `pidPipe` (as root, so
// that the process need not make itself dumpable to write its own): its root is `user`. Then says
// so on `done`. Runs in a child of its own; gives up after 10 s.
void WriteMapsFor(int pidPipe, int done, const TestAccount& user) {
    pid_t pid = 0;
    if (!ReadableBefore(pidPipe, std::chrono::steady_clock::now() + std::chrono::seconds(10)) ||
        read(pidPipe, &pid, sizeof pid) != sizeof pid)
        _exit(1);
    const std::string proc = "/proc/" + std::to_string(pid) + "/";
    const std::pair<const char*, std::string> maps[] = {
        {"setgroups", "deny"},
        {"uid_map", "0 " + std::to_string(user.uid) + " 1"},
        {"gid_map", "0 " + std::to_string(user.gid) + " 1"},
    };
    for (const auto& [file, line] : maps)
        if (!(std::ofstream(proc + file) << line << std::flush))
            _exit(1);
    const char written = 1;
    _exit(write(done, &written, 1) == 1 ? 0 : 1);
}

// As a user, in a user namespace of its own with a tmpfs over the devices folder holding a fake
// Quarnel: the opener opens that file, but it is not the kernel's, so nothing is handed over.
TEST_F(OpenerTest, AFakeSysfsGetsNoDescriptor) {
    const std::string devices = SysfsDevices;
    int pidPipe[2], done[2];
    ASSERT_EQ(pipe2(pidPipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
    const TestAccount user = *TestUser();
    const pid_t writer = fork();
    if (writer == 0)
        WriteMapsFor(pidPipe[0], done[1], user);
    const std::string report = RunInChild(ChildUser::Throwaway, [&]() -> std::string {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return std::string("skip: no user namespace: ") + std::strerror(errno);
        const pid_t self = getpid();
        char written = 0;
        if (write(pidPipe[1], &self, sizeof self) != sizeof self ||
            !ReadableBefore(done[0], std::chrono::steady_clock::now() + std::chrono::seconds(10)) ||
            read(done[0], &written, 1) != 1)
            return "the maps of the user namespace were not written";
        if (mount("fake", devices.c_str(), "tmpfs", 0, nullptr) != 0)
            return std::string("skip: cannot mount over the devices folder: ") +
                   std::strerror(errno);
        fs::create_directory(devices + "/" + HostBridgeName);
        std::string quarnel(256, '\0');
        quarnel.replace(0, 4, "\xC2\x58\x31\x7A");
        std::ofstream(devices + "/" + HostBridgeName + "/config", std::ios::binary) << quarnel;
        const OpenerRun run = RunOpener(Real(), {HostBridgeName}, {}, ChildUser::Same);
        if (run.fd >= 0)
            return run.told + " with a descriptor";
        return std::to_string(run.status) + " " + run.told;
    });
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
    for (const int fd : {pidPipe[0], pidPipe[1], done[0], done[1]})
        close(fd);
    if (report.rfind("skip: ", 0) == 0)
        GTEST_SKIP() << report;
    EXPECT_EQ(report,
              "1 " + devices + "/" + HostBridgeName + "/config is not in the kernel's sysfs");
}

TEST_F(OpenerTest, TheLibraryReadsTheWholeSpaceAsAUser) {
    const std::vector<uint8_t> expected = RootsRead(HostBridgeName);
    ASSERT_EQ(expected.size(), 256u) << "root reads all 256 bytes";
    std::string rootsDwords;
    for (unsigned reg = 0; reg < 64; ++reg)
        rootsDwords +=
            Hex(uint32_t(expected[4 * reg]) | uint32_t(expected[4 * reg + 1]) << 8 |
                uint32_t(expected[4 * reg + 2]) << 16 | uint32_t(expected[4 * reg + 3]) << 24) +
            " ";
    const std::string report = RunInChild(ChildUser::Throwaway, [&] {
        veldro32::testing::SetOpenerPath(ForLibrary(AnyDevice()));
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
        std::string dwords;
        for (unsigned reg = 0; reg < 64; ++reg)
            dwords += Hex(ReadPort(HostBridge, reg)) + " ";
        // Another function and back: the opener is not asked again, so it need not be there.
        ReadPort({0, 1, 0}, 0);
        veldro32::testing::SetOpenerPath(Folder + "/none");
        return dwords + "| again " + Hex(ReadPort(HostBridge, 63));
    });
    const std::string last = rootsDwords.substr(rootsDwords.size() - 9, 8);
    EXPECT_EQ(report, rootsDwords + "| again " + last);
}

// The library's texts when the opener is missing, lacks its capability, refuses or hangs.
std::vector<std::pair<std::string, std::string>> RefusalCases(const std::string& real,
                                                              const std::string& plain,
                                                              const std::string& missing,
                                                              const std::string& hung) {
    const std::string reading = std::string(": reading ") + HostBridgeName +
                                " configuration offset 40h needs CAP_SYS_ADMIN";
    return {
        {real, "Run as root" + reading + ", and veldro32-opener refused: " + HostBridgeName +
                   " is not a Quarnel (its dword 0 is " + HostBridgeId() + ", not 7A3158C2)"},
        {plain, "Run as root or set up veldro32-opener" + reading + "; " + plain +
                    " has no capability: install Morvane's Debian package, or install Morvane as "
                    "root into /usr/local and run: sudo scripts/setcap-opener /usr/local"},
        {missing, "Run as root or install veldro32-opener" + reading + "; there is no " + missing},
        {hung, "Run as root" + reading + ", and " + hung +
                   " did not answer within 5 s, so it was stopped"},
    };
}

TEST_F(OpenerTest, TheLibrarySaysWhatToDoWhenTheOpenerCannotHelp) {
    for (const auto& [opener, message] : RefusalCases(Real(), Plain(), Folder + "/none", Hung())) {
        // `opener` is captured by name: clang-tidy's clang 14 cannot capture a structured binding.
        const std::string report = RunInChild(ChildUser::Throwaway, [&, &opener = opener] {
            veldro32::testing::SetOpenerPath(ForLibrary(opener));
            veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
            std::string texts = Hex(ReadPort(HostBridge, 0)) + "|";
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    ReadPort(HostBridge, 16);
                    texts += "no error|";
                } catch (const EConfigAccess& e) {
                    texts += std::string(e.what()) + "|";
                }
                // A refusal is remembered: the opener is not started again.
                veldro32::testing::SetOpenerPath(Folder + "/none");
            }
            return texts;
        });
        EXPECT_EQ(report, HostBridgeId() + "|" + message + "|" + message + "|");
    }
}

// Only a regular file open for reading alone is taken from an opener.
TEST_F(OpenerTest, TheLibraryTakesOnlyAReadOnlyFile) {
    const std::vector<uint8_t> whole = RootsRead(HostBridgeName);
    struct Case {
        const char* handed; // the stand-in's name: what it hands over
        bool taken;
    };
    const Case cases[] = {
        {"read-only", true},
        {"read-write", false},
        {"write-only", false},
        {"folder", false},
    };
    for (const Case& c : cases) {
        const std::string opener = Folder + "/" + c.handed;
        fs::create_symlink(STAND_IN_OPENER_PATH, opener);
        veldro32::testing::SetOpenerPath(opener);
        veldro32::OpenerGrants grants;
        std::string outcome;
        try {
            const int fd = grants.Open(HostBridge, HostBridgeName, 0x40);
            std::vector<uint8_t> bytes = ReadAll(fd);
            close(fd);
            bytes.resize(std::min<std::size_t>(bytes.size(), 256));
            outcome = bytes == whole ? "taken" : "taken, and it reads otherwise";
        } catch (const EConfigAccess& e) {
            outcome = e.what();
        }
        EXPECT_EQ(outcome, c.taken ? "taken"
                                   : "Run as root: reading " + std::string(HostBridgeName) +
                                         " configuration offset 40h needs CAP_SYS_ADMIN, and " +
                                         opener + " handed over no read-only file")
            << c.handed;
    }
}

// A host process that ignores SIGCHLD cannot collect the opener's exit status: the descriptor
// handed over still counts.
TEST_F(OpenerTest, AGrantCountsWhereChildrenAreNotCollected) {
    const std::vector<uint8_t> expected = RootsRead(HostBridgeName);
    ASSERT_EQ(expected.size(), 256u);
    const uint32_t last = uint32_t(expected[252]) | uint32_t(expected[253]) << 8 |
                          uint32_t(expected[254]) << 16 | uint32_t(expected[255]) << 24;
    const std::string report = RunInChild(ChildUser::Throwaway, [&] {
        signal(SIGCHLD, SIG_IGN);
        veldro32::testing::SetOpenerPath(ForLibrary(AnyDevice()));
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
        try {
            return Hex(ReadPort(HostBridge, 63));
        } catch (const EConfigAccess& e) {
            return std::string(e.what());
        }
    });
    EXPECT_EQ(report, Hex(last));
}

// An opener that ran and answered (or hung, and was stopped) is not asked again about the same
// function; one that never got to answer (here, killed) is, at the next read that needs it.
TEST_F(OpenerTest, OnlyAnAnswerIsRemembered) {
    struct Case {
        const char* name;
        const char* ending;
        int runsForTwoReads;
    };
    for (const Case& c : {Case{"answers", "exit 1", 1}, Case{"dies", "kill -KILL $$", 2},
                          Case{"hangs", "exec sleep 1000", 1}}) {
        const fs::path count = fs::path(Folder) / "runs" / (std::string(c.name) + ".runs");
        const fs::path opener = Script(c.name, "echo run >>" + count.string() + "\n" + c.ending);
        RunInChild(ChildUser::Throwaway, [&] {
            veldro32::testing::SetOpenerPath(opener.string());
            veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
            for (int read = 0; read < 2; ++read) {
                try {
                    ReadPort(HostBridge, 16);
                } catch (const EConfigAccess&) {
                }
            }
            return std::string();
        });
        std::ifstream lines(count);
        int runCount = 0;
        for (std::string line; std::getline(lines, line);)
            ++runCount;
        EXPECT_EQ(runCount, c.runsForTwoReads) << c.name;
    }
}

// An opener that never answers, or closes its socket and never ends, holds the library no longer
// than OpenerAnswerLimit: then it is killed and reaped, and the read raises.
TEST_F(OpenerTest, TheLibraryStopsAnOpenerThatDoesNotAnswer) {
    const std::string reading = std::string(": reading ") + HostBridgeName +
                                " configuration offset 40h needs CAP_SYS_ADMIN";
    const auto limit = std::chrono::milliseconds(veldro32::OpenerAnswerLimit);
    for (const char* ending : {"exec sleep 1000", "exec sleep 1000 0<&-"}) {
        const std::string pidFile = Folder + "/runs/hung.pid";
        const std::string opener = Script("silent", "echo $$ >" + pidFile + "\n" + ending);
        const std::string report = RunInChild(ChildUser::Throwaway, [&] {
            alarm(unsigned(veldro32::OpenerAnswerLimit.count()) + 5); // a library that waits on
            veldro32::testing::SetOpenerPath(opener);
            veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
            const auto start = std::chrono::steady_clock::now();
            std::string text = "no error";
            try {
                ReadPort(HostBridge, 16);
            } catch (const EConfigAccess& e) {
                text = e.what();
            }
            const auto took = std::chrono::steady_clock::now() - start;
            if (took < limit || took > limit + std::chrono::seconds(1))
                text += " | after " + std::to_string(took / std::chrono::milliseconds(1)) + " ms";
            pid_t pid = 0;
            std::ifstream(pidFile) >> pid;
            if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH)
                text += " | the opener (" + std::to_string(pid) + ") is still there";
            return text;
        });
        EXPECT_EQ(report, "Run as root" + reading + ", and " + opener +
                              " did not answer within 5 s, so it was stopped")
            << ending;
    }
}

// An opener that hands over a read-only file other than the function's own sysfs config file,
// as this process sees it, has handed over nothing.
TEST_F(OpenerTest, TheLibraryTakesOnlyTheFileItWouldOpen) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "the opener that hands over another file is a python3 script";
    std::string otherFunction;
    for (const auto& entry : fs::directory_iterator(SysfsDevices))
        if (entry.path().filename() != HostBridgeName)
            otherFunction = entry.path().string() + "/config";
    ASSERT_FALSE(otherFunction.empty()) << "this machine has one PCI function";
    const std::string reading = std::string(": reading ") + HostBridgeName +
                                " configuration offset 40h needs CAP_SYS_ADMIN";
    for (const std::string& handed : {otherFunction, std::string("/etc/passwd")}) {
        const std::string opener = HandingOver("wrong-file", handed);
        const std::string report =
            RunInChild(ChildUser::Throwaway, [&] { return HostBridgeThrough(opener); });
        EXPECT_EQ(report, "Run as root" + reading + ", and " + opener +
                              " handed over another file than " + SysfsDevices + "/" +
                              HostBridgeName + "/config")
            << handed;
    }
}

// The copies with the capability were made in a folder of root's that only root may enter, and
// no path reaches them any more: nothing of them outlives the run, however it ends.
TEST_F(OpenerTest, TheCopiesWithTheCapabilityAreOutOfOtherUsersReach) {
    for (const CapableCopy* copy : {RealCopy.get(), AnyCopy.get()}) {
        EXPECT_EQ(copy->FolderMode(), 0700u);
        EXPECT_EQ(copy->FolderOwner(), 0u);
        struct stat status {};
        ASSERT_EQ(fstat(copy->Fd(), &status), 0);
        EXPECT_EQ(status.st_nlink, 0u) << "a path still reaches " << copy->Path();
    }
}

// What a process of `who` gets of the child whose PID comes through `pidPipe`: the copy with the
// capability through its descriptor, and its environment. Runs in a child of its own; says that
// it is over on `done`.
std::string Attack(const TestAccount& who, int pidPipe, int done, int copyFd) {
    pid_t pid = 0;
    std::string report;
    if (!BecomeUser(who.uid, who.gid))
        report = "cannot change user";
    else if (!ReadableBefore(pidPipe,
                             std::chrono::steady_clock::now() + std::chrono::seconds(10)) ||
             read(pidPipe, &pid, sizeof pid) != sizeof pid)
        report = "no child to attack";
    else {
        const std::string proc = "/proc/" + std::to_string(pid);
        const int copy = open((proc + "/fd/" + std::to_string(copyFd)).c_str(), O_RDONLY);
        report = std::string("copy: ") + (copy >= 0 ? "opened" : std::strerror(errno));
        const int environment = open((proc + "/environ").c_str(), O_RDONLY);
        char byte;
        report +=
            std::string(", environment: ") +
            (environment >= 0 && read(environment, &byte, 1) == 1 ? "read" : std::strerror(errno));
    }
    const char over = 1;
    (void)!write(done, &over, 1);
    return report;
}

// A child of this test holds the copies with the capability (every child does) and root's
// environment. While it runs as the library's cases run it, neither a process of another user
// nor another process of its own user reaches the copy through its descriptors or reads its
// environment.
TEST_F(OpenerTest, AChildOfTheTestIsOutOfOtherProcessesReach) {
    const TestAccount user = *TestUser();
    ASSERT_NE(user.uid, 65534u) << "the tests' user must not be nobody";
    struct Case {
        const char* who;
        TestAccount as;
    };
    for (const Case& c : {Case{"nobody", {65534, 65534}}, Case{"the tests' user", user}}) {
        int pidPipe[2], done[2], reports[2];
        ASSERT_EQ(pipe2(pidPipe, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(done, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(reports, O_CLOEXEC), 0);
        const pid_t attacker = fork();
        if (attacker == 0) {
            const std::string report = Attack(c.as, pidPipe[0], done[1], AnyCopy->Fd());
            _exit(write(reports[1], report.data(), report.size()) >= 0 ? 0 : 1);
        }
        const std::string child = RunAsTestUser([&] {
            veldro32::testing::SetOpenerPath(ForLibrary(AnyDevice()));
            const pid_t self = getpid();
            char over = 0;
            if (write(pidPipe[1], &self, sizeof self) != sizeof self ||
                !ReadableBefore(done[0],
                                std::chrono::steady_clock::now() + std::chrono::seconds(10)) ||
                read(done[0], &over, 1) != 1)
                return std::string("the attack did not end");
            return "as " + std::to_string(getuid());
        });
        close(reports[1]);
        std::string attack;
        char buffer[256];
        for (ssize_t got; ReadableBefore(reports[0], std::chrono::steady_clock::now() +
                                                         std::chrono::seconds(10)) &&
                          (got = read(reports[0], buffer, sizeof buffer)) > 0;)
            attack.append(buffer, std::size_t(got));
        kill(attacker, SIGKILL);
        waitpid(attacker, nullptr, 0);
        for (const int fd : {pidPipe[0], pidPipe[1], done[0], done[1], reports[0]})
            close(fd);
        EXPECT_EQ(child, "as " + std::to_string(user.uid)) << c.who;
        EXPECT_EQ(attack, "copy: Permission denied, environment: Permission denied") << c.who;
    }
}

// The library starts the opener with nothing of its caller's but the socket: an empty
// environment, and as descriptors only that socket and /dev/null.
TEST_F(OpenerTest, TheOpenerInheritsOnlyItsSocket) {
    const std::string opener = Folder + "/inheritance";
    fs::create_symlink(STAND_IN_OPENER_PATH, opener);
    veldro32::testing::SetOpenerPath(opener);
    setenv("VELDRO32_TEST_SECRET", "the caller's", 1);
    const int inheritable = open("/dev/zero", O_RDONLY); // no O_CLOEXEC: a child would keep it
    ASSERT_GE(inheritable, 0);
    std::string told;
    try {
        veldro32::OpenerGrants grants;
        close(grants.Open(HostBridge, HostBridgeName, 0x40));
        told = "granted";
    } catch (const EConfigAccess& e) {
        told = e.what();
        const auto at = told.find(" refused: ");
        told = at == std::string::npos ? told : told.substr(at + 10);
    }
    close(inheritable);
    unsetenv("VELDRO32_TEST_SECRET");
    EXPECT_EQ(told, "0 unix socket rw, 1 /dev/null w, 2 /dev/null w | environment: empty");
}

// An opener without its capability: the library says why, as the system shows it, and what
// to do about that.
TEST_F(OpenerTest, TheLibrarySaysWhyTheOpenerHasNoCapability) {
    // Installs the opener under `prefix`; its path as the library finds it: beside itself,
    // through the program's RUNPATH.
    const auto install = [](const std::string& prefix) {
        fs::create_directories(prefix + "/bin");
        fs::create_directories(prefix + "/lib/morvane");
        fs::copy_file(OPENER_PATH, prefix + "/lib/morvane/veldro32-opener");
        return prefix + "/bin/../lib/morvane/veldro32-opener";
    };
    // /run is root's alone, as /usr/local is; /tmp is not (anyone may add to it).
    std::string rootsPrefix = "/run/veldro32-opener-prefix-XXXXXX";
    ASSERT_TRUE(mkdtemp(rootsPrefix.data())) << std::strerror(errno);
    fs::permissions(rootsPrefix, fs::perms::owner_all | fs::perms::group_read |
                                     fs::perms::group_exec | fs::perms::others_read |
                                     fs::perms::others_exec);
    const std::string installed = install(rootsPrefix);
    const std::string usersPrefix = Folder + "/prefix";
    const std::string installedInTmp = install(usersPrefix);
    const std::string reading = std::string(": reading ") + HostBridgeName +
                                " configuration offset 40h needs CAP_SYS_ADMIN";
    const std::string setUp = "Run as root or set up veldro32-opener" + reading;
    struct Case {
        const char* what;
        std::string opener;
        bool noNewPrivs;
        std::string message;
    };
    const Case cases[] = {
        {"a build's opener", Plain(), false,
         setUp + "; " + Plain() +
             " has no capability: install Morvane's Debian package, or install Morvane as root "
             "into /usr/local and run: sudo scripts/setcap-opener /usr/local"},
        {"an opener installed in a prefix only root can change", installed, false,
         setUp + "; " + installed +
             " has no capability: install Morvane's Debian package, or run: sudo "
             "scripts/setcap-opener " +
             rootsPrefix},
        {"an opener installed in a prefix others can change", installedInTmp, false,
         setUp + "; " + installedInTmp +
             " has no capability: install Morvane's Debian package, or install Morvane as root "
             "into /usr/local and run: sudo scripts/setcap-opener /usr/local"},
        {"one on a file system mounted nosuid", Bound("any-nosuid"), false,
         setUp + "; " + Bound("any-nosuid") +
             " is on a file system mounted nosuid, where the kernel ignores its capability: "
             "install Morvane's Debian package, or install Morvane as root where no nosuid mount "
             "applies"},
        {"a caller under no_new_privs", Bound("any"), true,
         "Run as root" + reading +
             "; this process runs under no_new_privs (NoNewPrivs in /proc/self/status, as "
             "systemd's NoNewPrivileges= sets it), so the kernel starts " +
             Bound("any") + " without its capability"},
    };
    for (const Case& c : cases) {
        const std::string report = RunAsTestUser([&] {
            if (c.noNewPrivs && prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
                return std::string("no no_new_privs");
            veldro32::testing::SetOpenerPath(c.opener);
            veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
            try {
                return Hex(ReadPort(HostBridge, 16));
            } catch (const EConfigAccess& e) {
                return std::string(e.what());
            }
        });
        EXPECT_EQ(report, c.message) << c.what;
    }
    std::error_code error;
    fs::remove_all(rootsPrefix, error);
}

// Where the kernel has no pidfd_open, the library still takes the opener's answer once it has
// ended, also where children are not collected, and stops one that hangs only at
// OpenerAnswerLimit; where children are not collected it leaves that one running.
TEST_F(OpenerTest, TheLibraryWaitsForTheOpenerWithoutPidfds) {
    const std::vector<uint8_t> expected = RootsRead(HostBridgeName);
    ASSERT_EQ(expected.size(), 256u);
    const std::string last = Hex(uint32_t(expected[252]) | uint32_t(expected[253]) << 8 |
                                 uint32_t(expected[254]) << 16 | uint32_t(expected[255]) << 24);
    const std::string pidFile = Folder + "/runs/waited.pid";
    const std::string hung = Script("waited", "echo $$ >" + pidFile + "\nexec sleep 1000");
    const std::string stopped = "Run as root: reading " + std::string(HostBridgeName) +
                                " configuration offset FCh needs CAP_SYS_ADMIN, and " + hung +
                                " did not answer within 5 s";
    struct Case {
        const char* what;
        std::string opener;
        bool childrenNotCollected;
        std::string message;
        bool takesTheLimit;
    };
    const Case cases[] = {
        {"an opener that grants", ForLibrary(AnyDevice()), false, last, false},
        {"an opener that grants, children not collected", ForLibrary(AnyDevice()), true, last,
         false},
        {"an opener that refuses", ForLibrary(Real()), false,
         "Run as root: reading " + std::string(HostBridgeName) +
             " configuration offset FCh needs CAP_SYS_ADMIN, and veldro32-opener refused: " +
             HostBridgeName + " is not a Quarnel (its dword 0 is " + HostBridgeId() +
             ", not 7A3158C2)",
         false},
        {"an opener that hangs", hung, false, stopped + ", so it was stopped", true},
        // Its PID may go to another process as soon as it ends: it is not signalled.
        {"an opener that hangs, children not collected", hung, true, stopped + " | left running",
         true},
    };
    const auto limit = std::chrono::milliseconds(veldro32::OpenerAnswerLimit);
    for (const Case& c : cases) {
        fs::remove(pidFile);
        const std::string report = RunAsTestUser(
            [&] {
                alarm(unsigned(veldro32::OpenerAnswerLimit.count()) + 5);
                if (c.childrenNotCollected)
                    signal(SIGCHLD, SIG_IGN);
                veldro32::testing::SetOpenerPath(c.opener);
                veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
                const auto start = std::chrono::steady_clock::now();
                std::string text;
                try {
                    text = Hex(ReadPort(HostBridge, 63));
                } catch (const EConfigAccess& e) {
                    text = e.what();
                }
                const auto took = std::chrono::steady_clock::now() - start;
                if ((took >= limit) != c.takesTheLimit)
                    text +=
                        " | after " + std::to_string(took / std::chrono::milliseconds(1)) + " ms";
                pid_t pid = 0;
                if (std::ifstream(pidFile) >> pid && kill(pid, SIGKILL) == 0)
                    text += " | left running";
                return text;
            },
            [] {
                return FailSystemCall(SYS_pidfd_open, ENOSYS) ? std::string() : "no seccomp filter";
            });
        EXPECT_EQ(report, c.message) << c.what;
    }
}

// A descriptor handed over to a process whose descriptor table is full is lost on the way: the
// library says so, and asks the opener again at the next read rather than take that for its
// answer.
TEST_F(OpenerTest, AFullDescriptorTableIsNotTheOpenersAnswer) {
    const std::string report = RunAsTestUser([&] {
        veldro32::testing::SetOpenerPath(ForLibrary(AnyDevice()));
        veldro32::OpenerGrants grants;
        const auto outcome = [&] {
            try {
                close(grants.Open(HostBridge, HostBridgeName, 0x40));
                return std::string("granted");
            } catch (const EConfigAccess& e) {
                return std::string(e.what());
            }
        };
        // Room for what the library holds at the hand-over alone: its end of the socket pair
        // (it closes the opener's once the opener is started) and the opener's pidfd.
        const rlimit lower{64, 64};
        if (setrlimit(RLIMIT_NOFILE, &lower) != 0)
            return std::string("cannot lower RLIMIT_NOFILE");
        std::vector<int> filler;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
            filler.push_back(fd);
        for (int room = 0; room < 2 && !filler.empty(); ++room) {
            close(filler.back());
            filler.pop_back();
        }
        const std::string first = outcome();
        for (const int fd : filler)
            close(fd);
        return first + "|" + outcome();
    });
    EXPECT_EQ(report, "Run as root: reading " + std::string(HostBridgeName) +
                          " configuration offset 40h needs CAP_SYS_ADMIN, and this process's "
                          "descriptor table is full, so it could not take the descriptor " +
                          Bound("any") + " handed over|granted");
}

// The library checks the device as well as the inode of what it is handed: the same function's
// config file in the sysfs of another network namespace has the inode number of this one's,
// and reads alike, but it is not the file the library would open.
TEST_F(OpenerTest, TheLibraryTakesNoFileOfAnotherDevice) {
    if (access("/usr/bin/python3", X_OK) != 0)
        GTEST_SKIP() << "the opener that hands over another file is a python3 script";
    const std::string other = Folder + "/other-sysfs";
    fs::create_directories(other);
    // Mounted by a child in a network namespace of its own, into this process's mounts.
    const pid_t mounter = fork();
    if (mounter == 0)
        _exit(unshare(CLONE_NEWNET) == 0 &&
                      mount("sysfs", other.c_str(), "sysfs", MS_RDONLY, nullptr) == 0
                  ? 0
                  : 1);
    int status = 0;
    waitpid(mounter, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        GTEST_SKIP() << "no sysfs of another network namespace";
    const std::string config = std::string(SysfsDevices) + "/" + HostBridgeName + "/config";
    const std::string handed = other + "/bus/pci/devices/" + HostBridgeName + "/config";
    struct stat own {
    }, theirs{};
    const bool alike = stat(config.c_str(), &own) == 0 && stat(handed.c_str(), &theirs) == 0 &&
                       own.st_ino == theirs.st_ino && own.st_dev != theirs.st_dev;
    std::string report;
    if (alike) {
        const std::string opener = HandingOver("other-device", handed);
        report = RunAsTestUser([&] { return HostBridgeThrough(opener); });
        report = report.substr(report.find(", and ") + 6 + opener.size());
    }
    umount2(other.c_str(), MNT_DETACH);
    if (!alike)
        GTEST_SKIP() << "the other sysfs numbers its files otherwise here";
    EXPECT_EQ(report, " handed over another file than " + config);
}

// An open that fails because the function is not there, or went away as it was opened (ENODEV,
// ENXIO), is told as such; any other failure by its errno.
TEST_F(OpenerTest, TellsAnAbsentFunctionByItsErrno) {
    // The opener's flags for its one open(), which the loader and the C library do not use.
    constexpr uint32_t OpenersFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    const std::string config = std::string(SysfsDevices) + "/" + HostBridgeName + "/config";
    const std::string absent = std::string(HostBridgeName) + ": no such function";
    struct Case {
        int error;
        std::string message;
    };
    const Case cases[] = {
        {ENOENT, absent},
        {ENODEV, absent},
        {ENXIO, absent},
        {EACCES, "cannot open " + config + ": " + std::strerror(EACCES)},
        {EIO, "cannot open " + config + ": " + std::strerror(EIO)},
    };
    for (const Case& c : cases) {
        const std::string report = RunInChild(ChildUser::Same, [&] {
            if (!FailSystemCall(SYS_openat, c.error, ArgumentIs{2, OpenersFlags}))
                return std::string("no seccomp filter");
            const OpenerRun run = RunOpener(Real(), {HostBridgeName});
            return std::to_string(run.status) + " " + run.told;
        });
        EXPECT_EQ(report, "1 " + c.message) << strerrorname_np(c.error);
    }
}

TEST(OpenerPlace, BesideTheLibraryAsLoaded) {
    std::ifstream maps("/proc/self/maps");
    std::string library;
    for (std::string line; std::getline(maps, line);)
        if (const auto at = line.find('/');
            at != std::string::npos && line.find("/libveldro32") != std::string::npos) {
            library = line.substr(at);
            break;
        }
    ASSERT_FALSE(library.empty()) << "libveldro32 is not mapped";
    const std::string path = veldro32::OpenerPath();
    EXPECT_EQ(fs::canonical(path),
              fs::canonical(fs::path(library).parent_path() / "veldro32-opener"));
    EXPECT_EQ(fs::canonical(path), fs::canonical(OPENER_PATH)) << "built beside it";
    const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", "/nonexistent", 1);
    EXPECT_EQ(veldro32::OpenerPath(), path) << "not from PATH";
    setenv("PATH", saved.c_str(), 1);
}

// A function that is removed and comes back leaves the opener's descriptor failing every read;
// the library must see that and ask the opener again. This machine's functions cannot be
// removed, so the descriptor held for 00:00.0 is made to fail so: a reaped process's /proc file
// is put behind it.
TEST_F(OpenerTest, AGrantThatStopsReadingIsAskedForAgain) {
    const std::vector<uint8_t> expected = RootsRead(HostBridgeName);
    ASSERT_EQ(expected.size(), 256u);
    const std::string dword16 = Hex(uint32_t(expected[64]) | uint32_t(expected[65]) << 8 |
                                    uint32_t(expected[66]) << 16 | uint32_t(expected[67]) << 24);
    const fs::path config =
        fs::canonical(std::string(SysfsDevices) + "/" + HostBridgeName + "/config");
    const std::string report = RunInChild(ChildUser::Throwaway, [&] {
        veldro32::testing::SetOpenerPath(ForLibrary(AnyDevice()));
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
        const std::string first = Hex(ReadPort(HostBridge, 16));
        ReadPort({0, 1, 0}, 0); // the backend lets go of its copy; the library keeps the grant
        int grant = -1;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (fs::read_symlink(entry.path(), error) == config)
                grant = std::stoi(entry.path().filename().string());
        }
        const pid_t process = fork();
        if (process == 0) {
            pause();
            _exit(0);
        }
        const int dead = open(("/proc/" + std::to_string(process) + "/stat").c_str(), O_RDONLY);
        kill(process, SIGKILL);
        waitpid(process, nullptr, 0);
        if (grant < 0 || dead < 0 || dup2(dead, grant) < 0)
            return std::string("no grant held to fail");
        close(dead);
        try {
            return first + " " + Hex(ReadPort(HostBridge, 16));
        } catch (const EConfigAccess& e) {
            return first + " " + e.what();
        }
    });
    EXPECT_EQ(report, dword16 + " " + dword16);
}

// An opener the system would not start (here, one not executable yet) has not answered: the
// next read that needs it starts it again.
TEST_F(OpenerTest, AFailedStartIsNotRemembered) {
    const std::string opener = Folder + "/not-executable-yet";
    std::ofstream(opener) << "#!/bin/sh\nexit 1\n";
    fs::permissions(opener, fs::perms::owner_read | fs::perms::owner_write);
    const TestAccount user = *TestUser();
    ASSERT_EQ(chown(opener.c_str(), user.uid, user.gid), 0) << "the user's, to make it executable";
    const std::string report = RunInChild(ChildUser::Throwaway, [&] {
        veldro32::testing::SetOpenerPath(opener);
        veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(SysfsDevices));
        const auto outcome = [] {
            try {
                return Hex(ReadPort(HostBridge, 16));
            } catch (const EConfigAccess& e) {
                return std::string(e.what());
            }
        };
        const std::string first = outcome();
        fs::permissions(opener, fs::perms::owner_exec, fs::perm_options::add);
        return first + "|" + outcome();
    });
    const std::string refused = std::string("Run as root: reading ") + HostBridgeName +
                                " configuration offset 40h needs CAP_SYS_ADMIN, and " + opener;
    EXPECT_EQ(report, refused + " failed: " + std::strerror(EACCES) + "|" + refused +
                          " ended with status 1 and handed nothing over");
}

// A Quarnel at 00:00.0 as far as the scan is concerned: dword 0 says so, and every other dword
// comes from the kernel, so its snapshot needs the whole space of the real 00:00.0.
class QuarnelOverHostBridge : public veldro32::PortBackend {
  public:
    QuarnelOverHostBridge() : kernel(veldro32::MakeKernelBackend(SysfsDevices)) {}
    uint32_t ReadConfigDword(FunctionAddress where, unsigned reg) override {
        if (where == HostBridge && reg == 0)
            return 0x7A3158C2u;
        return kernel->ReadConfigDword(where, reg);
    }

  private:
    std::unique_ptr<veldro32::PortBackend> kernel;
};

TEST_F(OpenerTest, TheWindowShowsWhatToDoFirst) {
    for (const auto& [opener, message] : RefusalCases(Real(), Plain(), Folder + "/none", Hung())) {
        // `opener` is captured by name: clang-tidy's clang 14 cannot capture a structured binding.
        const std::string report = RunInChild(ChildUser::Throwaway, [&, &opener = opener] {
            int argc = 1;
            char name[] = "opener_test";
            char* argv[] = {name, nullptr};
            QApplication application(argc, argv);
            veldro32::testing::SetOpenerPath(ForLibrary(opener));
            veldro32::testing::InstallBackend(std::make_unique<QuarnelOverHostBridge>());
            auto form = NewForm();
            RunIdle(*form);
            const QString shown = form->MainStatus->currentMessage();
            // What to do must be readable in the status bar: the text up to ": reading", with
            // room left for the bar's margins and its size grip.
            const QString action = shown.left(shown.indexOf(QLatin1String(": reading")));
            const int room = form->MainStatus->width() - 40;
            const int needed = QFontMetrics(form->MainStatus->font()).horizontalAdvance(action);
            return shown.toStdString() +
                   (needed <= room ? "" : " | does not fit: " + action.toStdString());
        });
        EXPECT_EQ(report, "Error Halt: EConfigAccess: " + message);
    }
}

} // namespace
