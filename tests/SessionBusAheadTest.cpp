// SPDX-License-Identifier: MIT
// The session bus connected on another thread before the application exists, as main does: the
// application keeps the main thread while that thread still waits for the bus, and the one
// connection made ahead is the one the program's later callers (the accessibility bridge among
// them) get. Each case makes its own application and session connection, which Qt keeps for the
// process: CTest runs each in a process of its own.
#include "platform/SessionBusAhead.h"
#include "Commands.h"
#include "TempDir.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A session bus of the test's own, stopped when it goes out of scope.
class PrivateSessionBus {
  public:
    PrivateSessionBus() {
        const CommandRun run =
            RunCommand("dbus-daemon --session --fork --print-address=1 --print-pid=1");
        std::istringstream lines(run.out);
        std::getline(lines, address);
        lines >> pid;
        if (run.status != 0 || address.empty() || pid <= 0)
            address.clear();
    }
    ~PrivateSessionBus() {
        if (pid > 0)
            kill(pid, SIGTERM);
    }
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    std::string address;

  private:
    pid_t pid = 0;
};

// How many connections of this process the bus has, as the bus tells them to another client.
int ConnectionsOfThisProcess() {
    const std::string ask = "dbus-send --session --print-reply --dest=org.freedesktop.DBus "
                            "/org/freedesktop/DBus org.freedesktop.DBus.";
    const CommandRun run = RunCommand(
        "for name in $(" + ask + "ListNames | grep -o '\":[0-9.]*\"' | tr -d '\"'); do " + ask +
        "GetConnectionUnixProcessID string:$name 2>/dev/null | awk '/uint32/ { print $2 }'; done "
        "| grep -cx " +
        std::to_string(getpid()));
    return std::atoi(run.out.c_str());
}

// A bus that takes connections and never answers them, so that a client waits in its
// handshake; its connections are refused once it closes.
class SilentBus {
  public:
    SilentBus() : path(folder.Path() + "/bus") {
        sockaddr_un where{};
        where.sun_family = AF_UNIX;
        path.copy(where.sun_path, sizeof where.sun_path - 1);
        listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listening < 0 ||
            bind(listening, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
            listen(listening, 8) != 0)
            Close();
    }
    ~SilentBus() { Close(); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    bool Listening() const { return listening >= 0; }
    std::string Address() const { return "unix:path=" + path; }
    void Close() {
        if (listening >= 0)
            close(listening);
        listening = -1;
    }

  private:
    TempDir folder;
    std::string path;
    int listening = -1;
};

// What Qt says of threads, such as "QApplication was not created in the main() thread."
QStringList ThreadWarnings;

void NoteThreadWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QLatin1String("thread"), Qt::CaseInsensitive))
        ThreadWarnings << text;
}

// Qt keeps a process's first session connection: a second case in the same process would get it.
bool SessionConnectionMade = false;

int ArgumentCount = 1;
char ProgramName[] = "session_bus_ahead_test";
char* Arguments[] = {ProgramName, nullptr};

// Each case points the session bus at its own and notes what Qt says of threads meanwhile.
class SessionBusAhead : public ::testing::Test {
  protected:
    void SetUp() override {
        if (std::exchange(SessionConnectionMade, true))
            GTEST_SKIP() << "needs a process of its own, as CTest runs it";
        qInstallMessageHandler(NoteThreadWarning);
    }
    void TearDown() override { qInstallMessageHandler(nullptr); }

    static void UseBus(const std::string& address) {
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    // Made in this thread, the application has it for its main thread, and Qt said nothing of it.
    static void ExpectTheMainThreadKept(const QApplication& application) {
        EXPECT_EQ(application.thread(), QThread::currentThread()) << "the application's thread";
        EXPECT_TRUE(ThreadWarnings.isEmpty())
            << ThreadWarnings.join(QLatin1Char('\n')).toStdString();
    }
};

} // namespace

TEST_F(SessionBusAhead, TheApplicationKeepsTheMainThreadWhileTheBusIsAwaited) {
    SilentBus bus;
    ASSERT_TRUE(bus.Listening()) << std::strerror(errno);
    UseBus(bus.Address());
    const TSessionBusAhead ahead;
    // The connecting thread has used Qt and waits for the bus's answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        const QApplication application(ArgumentCount, Arguments);
        ExpectTheMainThreadKept(application);
    }
    bus.Close(); // the connection fails and the thread ends
}

TEST_F(SessionBusAhead, TheApplicationKeepsTheMainThreadAndTheConnectionMadeAhead) {
    const PrivateSessionBus bus;
    if (bus.address.empty())
        GTEST_SKIP() << "dbus-daemon could not start a session bus";
    UseBus(bus.address);
    const TSessionBusAhead ahead;
    for (int tries = 0; tries < 100 && ConnectionsOfThisProcess() == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ConnectionsOfThisProcess(), 1) << "connected ahead of the application";
    const QApplication application(ArgumentCount, Arguments);
    ExpectTheMainThreadKept(application);

    const QDBusConnection connection = QDBusConnection::sessionBus();
    EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    EXPECT_EQ(ConnectionsOfThisProcess(), 1) << "the one made ahead, not a second one";
}
