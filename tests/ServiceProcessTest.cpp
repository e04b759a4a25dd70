// SPDX-License-Identifier: MIT
// What the watcher does as a system service beyond watching: it tells systemd it is ready and
// alive over the notification socket, and once the board's file is open it gives up every
// capability while that descriptor keeps reading the whole space.
#include "ChildProcess.h"
#include "Privilege.h"
#include "TempDir.h"
#include "monitor/ReplaceFile.h"
#include "watch/DropCapabilities.h"
#include "watch/ServiceNotifier.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A datagram socket standing in for systemd's notification socket, bound to `name` (a path, or
// "@name" for an abstract one); NOTIFY_SOCKET names it while it lives.
class NotifySocket {
  public:
    explicit NotifySocket(const std::string& name) {
        fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::string path = name;
        if (path[0] == '@')
            path[0] = '\0';
        path.copy(address.sun_path, path.size());
        const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size());
        bound = bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0;
        setenv("NOTIFY_SOCKET", name.c_str(), 1);
    }
    ~NotifySocket() {
        close(fd);
        unsetenv("NOTIFY_SOCKET");
        unsetenv("WATCHDOG_USEC");
        unsetenv("WATCHDOG_PID");
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return bound; }
    // Every message waiting, joined by "|"; "" when none.
    std::string Received() const {
        std::string all;
        char buffer[256];
        ssize_t got;
        while ((got = recv(fd, buffer, sizeof buffer, 0)) > 0)
            all += (all.empty() ? "" : "|") + std::string(buffer, std::size_t(got));
        return all;
    }

  private:
    int fd = -1;
    bool bound = false;
};

TEST(ServiceNotifier, SaysReadyOnThePathOrAbstractSocketSystemdNames) {
    const TempDir folder;
    for (const std::string& name :
         {folder.Path() + "/notify", std::string("@morvane-test-notify")}) {
        const NotifySocket systemd(name);
        ASSERT_TRUE(systemd.Bound()) << name;
        TServiceNotifier notifier;
        EXPECT_TRUE(notifier.Notifying()) << name;
        notifier.Ready();
        EXPECT_EQ(systemd.Received(), "READY=1") << name;
    }
}

TEST(ServiceNotifier, SaysNothingWhereSystemdDidNotStartIt) {
    unsetenv("NOTIFY_SOCKET");
    TServiceNotifier notifier;
    EXPECT_FALSE(notifier.Notifying());
    notifier.Ready(); // must not fail
    notifier.Alive();
}

// The watchdog is fed on the first call and then once per half interval, however often the
// loop calls; not at all without a watchdog or when the watchdog is another process's.
TEST(ServiceNotifier, FeedsTheWatchdogAtHalfItsInterval) {
    const TempDir folder;
    struct Case {
        const char* usec;
        const char* pid; // nullptr: unset; "self": this process
        const char* expected;
    };
    const Case cases[] = {
        {"400000", nullptr, "WATCHDOG=1|WATCHDOG=1"},
        {"400000", "self", "WATCHDOG=1|WATCHDOG=1"},
        {"400000", "1", ""},
        {nullptr, nullptr, ""},
        {"0", nullptr, ""},
    };
    for (const Case& c : cases) {
        const NotifySocket systemd(folder.Path() + "/watchdog");
        if (c.usec)
            setenv("WATCHDOG_USEC", c.usec, 1);
        if (c.pid)
            setenv("WATCHDOG_PID",
                   std::string(c.pid) == "self" ? std::to_string(getpid()).c_str() : c.pid, 1);
        TServiceNotifier notifier;
        // 300 ms of a 10 ms loop: the first call feeds it, the next one 200 ms later.
        for (int tick = 0; tick < 30; ++tick) {
            notifier.Alive();
            usleep(10000);
        }
        EXPECT_EQ(systemd.Received(), c.expected)
            << "WATCHDOG_USEC=" << (c.usec ? c.usec : "(unset)")
            << " WATCHDOG_PID=" << (c.pid ? c.pid : "(unset)");
        unlink((folder.Path() + "/watchdog").c_str());
    }
}

std::string StatusLines() {
    std::ifstream status("/proc/self/status");
    std::string lines;
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Cap", 0) == 0 || line.rfind("NoNewPrivs:", 0) == 0)
            if (line.rfind("CapBnd:", 0) != 0)
                lines += line + " ";
    return lines;
}

// Bytes of a function's configuration file that one pread of 256 gives.
long long BytesRead(int fd) {
    char buffer[256];
    return pread(fd, buffer, sizeof buffer, 0);
}

// As root, in a child: a descriptor opened before the drop still reads 256 bytes; a file opened
// after it gets only the first 64; nothing is left in effect, permitted, inheritable or ambient.
TEST(DropCapabilities, LeavesNoneWhileTheOpenFileKeepsReadingTheWholeSpace) {
    const char* config = "/sys/bus/pci/devices/0000:00:00.0/config";
    if (!HoldsSysAdmin())
        GTEST_SKIP() << "needs CAP_SYS_ADMIN to drop";
    if (access(config, R_OK) != 0)
        GTEST_SKIP() << "no 0000:00:00.0 on this machine";
    const std::string report = RunInChild(ChildUser::Same, [&] {
        const int before = open(config, O_RDONLY | O_CLOEXEC);
        const std::string failure = DropCapabilities();
        const int after = open(config, O_RDONLY | O_CLOEXEC);
        return failure + "|" + std::to_string(BytesRead(before)) + " " +
               std::to_string(BytesRead(after)) + "|" + StatusLines();
    });
    EXPECT_EQ(report, "|256 64|CapInh:\t0000000000000000 CapPrm:\t0000000000000000 "
                      "CapEff:\t0000000000000000 CapAmb:\t0000000000000000 NoNewPrivs:\t1 ");
}

// A watcher that holds no capability (a user's, given the whole space by the opener) is left as
// it is: no_new_privs would keep the library from starting the opener again.
TEST(DropCapabilities, LeavesAProcessWithoutCapabilitiesAsItIs) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become user nobody";
    const std::string report = RunInChild(ChildUser::Nobody, [] {
        const std::string failure = DropCapabilities();
        return failure + "|" + StatusLines();
    });
    EXPECT_EQ(report, "|CapInh:\t0000000000000000 CapPrm:\t0000000000000000 "
                      "CapEff:\t0000000000000000 CapAmb:\t0000000000000000 NoNewPrivs:\t0 ");
}

// Whichever set a capability is left in when the watcher starts, none is left after the drop:
// only permitted (not in effect), only inheritable, or all of them; and in the ambient set of a
// user that is not root, as the service gets it.
TEST(DropCapabilities, LeavesNoneWhicheverSetHeldIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to set up each case";
    constexpr uint32_t SysAdmin = 1u << CAP_SYS_ADMIN;
    struct Case {
        const char* name;
        uint32_t effective, permitted, inheritable;
        bool ambient; // as user nobody, CAP_SYS_ADMIN in the ambient set
    };
    const Case cases[] = {
        {"permitted only", 0, SysAdmin, 0, false},
        {"inheritable only", 0, 0, SysAdmin, false},
        {"every set", SysAdmin, SysAdmin, SysAdmin, false},
        {"ambient, as nobody", SysAdmin, SysAdmin, SysAdmin, true},
    };
    for (const Case& c : cases) {
        const std::string report = RunInChild(ChildUser::Same, [&]() -> std::string {
            if (c.ambient && (prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0 || !BecomeNobody()))
                return "cannot become nobody";
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct sets[_LINUX_CAPABILITY_U32S_3]{};
            sets[0] = {c.effective, c.permitted, c.inheritable};
            if (syscall(SYS_capset, &header, sets) != 0)
                return "cannot set the case up";
            if (c.ambient && prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_RAISE, CAP_SYS_ADMIN, 0, 0) != 0)
                return "cannot raise the ambient capability";
            const std::string failure = DropCapabilities();
            return failure + "|" + StatusLines();
        });
        EXPECT_EQ(report, "|CapInh:\t0000000000000000 CapPrm:\t0000000000000000 "
                          "CapEff:\t0000000000000000 CapAmb:\t0000000000000000 NoNewPrivs:\t1 ")
            << c.name;
    }
}

// --save-baseline after the drop, into a folder others may write to, over a file another user
// planted there with mode 0666: the new file stays root's (no CAP_CHOWN to give it away), so it
// does not take that user's mode either, but that of any new file (0644 under umask 022).
TEST(ReplaceFile, KeepsAnotherOwnersModeOnlyWithTheirOwnership) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to plant another user's file";
    const TempDir scratch;
    const std::string shared = scratch.Path() + "/shared";
    ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(chmod(shared.c_str(), 0777), 0);
    const std::string planted = shared + "/baseline.txt";
    std::ofstream(planted) << "planted\n";
    ASSERT_EQ(chown(planted.c_str(), 65534, 65534), 0);
    ASSERT_EQ(chmod(planted.c_str(), 0666), 0);
    const std::string report = RunInChild(ChildUser::Same, [&]() -> std::string {
        umask(022);
        if (const std::string failure = DropCapabilities(); !failure.empty())
            return failure;
        ReplaceFile(planted, "saved\n");
        struct stat status {};
        if (stat(planted.c_str(), &status) != 0)
            return "gone";
        char text[32];
        std::snprintf(text, sizeof text, "%u %o", unsigned(status.st_uid),
                      unsigned(status.st_mode & 07777));
        return text;
    });
    EXPECT_EQ(report, "0 644");
}

} // namespace
