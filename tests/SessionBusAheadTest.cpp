// SPDX-License-Identifier: MIT
// The session bus connected on another thread before the application exists, as main does: the
// application keeps the main thread, and the one connection made ahead is the one the program's
// later callers (the accessibility bridge among them) get.
#include "platform/SessionBusAhead.h"
#include "Commands.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>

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

// What Qt says of threads, such as "QApplication was not created in the main() thread."
QStringList ThreadWarnings;

void NoteThreadWarning(QtMsgType, const QMessageLogContext&, const QString& text) {
    if (text.contains(QLatin1String("thread"), Qt::CaseInsensitive))
        ThreadWarnings << text;
}

} // namespace

TEST(SessionBusAhead, TheApplicationKeepsTheMainThreadAndTheConnectionMadeAhead) {
    const PrivateSessionBus bus;
    if (bus.address.empty())
        GTEST_SKIP() << "dbus-daemon could not start a session bus";
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address.c_str(), 1);
    qInstallMessageHandler(NoteThreadWarning);

    const TSessionBusAhead ahead;
    // Connected before the application is made: that thread uses Qt first.
    for (int tries = 0; tries < 100 && ConnectionsOfThisProcess() == 0; ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ConnectionsOfThisProcess(), 1) << "connected ahead of the application";
    int argc = 1;
    char name[] = "session_bus_ahead_test";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);

    EXPECT_EQ(application.thread(), QThread::currentThread()) << "the application's thread";
    EXPECT_TRUE(ThreadWarnings.isEmpty()) << ThreadWarnings.join(QLatin1Char('\n')).toStdString();

    const QDBusConnection connection = QDBusConnection::sessionBus();
    EXPECT_TRUE(connection.isConnected()) << connection.lastError().message().toStdString();
    EXPECT_EQ(ConnectionsOfThisProcess(), 1) << "the one made ahead, not a second one";
    qInstallMessageHandler(nullptr);
}
