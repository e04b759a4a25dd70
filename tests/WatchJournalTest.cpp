// SPDX-License-Identifier: MIT
// The watcher's journal: a full pipe never holds it up (what it cannot take is dropped and
// counted), a name from outside stays one line, control characters are escaped, and no entry is
// empty.
#include "Journal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <syslog.h>
#include <unistd.h>

namespace {

// Everything that can be read from `fd` now.
std::string Drain(int fd) {
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    return text;
}

struct Pipe {
    int ends[2]{-1, -1};
    Pipe() {
        if (pipe2(ends, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe2");
        fcntl(ends[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        close(ends[0]);
        close(ends[1]);
    }
};

} // namespace

// With nobody reading, the pipe fills: each later line is dropped at once and counted, the
// writer never waits, and once read the pipe takes whole lines again.
TEST(Journal, AFullPipeNeverHoldsItUp) {
    Pipe journalPipe;
    // A small pipe, so that it fills after a few lines (the smallest Linux gives is a page).
    fcntl(journalPipe.ends[1], F_SETPIPE_SZ, 4096);
    TJournal journal(journalPipe.ends[1]);
    const QString line = QString(100, QLatin1Char('x'));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i)
        journal.Write(LOG_INFO, line);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_GT(journal.Dropped(), 900u);
    const std::string taken = Drain(journalPipe.ends[0]);
    const std::size_t takenLines = std::count(taken.begin(), taken.end(), '\n');
    EXPECT_EQ(takenLines + journal.Dropped(), 1000u);
    // Whole lines only, each with its priority.
    EXPECT_EQ(taken.size(), takenLines * (3 + 100 + 1));
    const uint64_t dropped = journal.Dropped();
    journal.Write(LOG_ERR, QStringLiteral("after"));
    EXPECT_EQ(journal.Dropped(), dropped);
    EXPECT_EQ(Drain(journalPipe.ends[0]), "<3>after\n");
}

// journald's stream socket: a full one drops too, without waiting.
TEST(Journal, AFullSocketNeverHoldsItUp) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    const int size = 4096;
    setsockopt(ends[1], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    TJournal journal(ends[1]);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 5000; ++i)
        journal.Write(LOG_INFO, QString(100, QLatin1Char('y')));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_GT(journal.Dropped(), 0u);
    close(ends[0]);
    close(ends[1]);
}

struct EscapeCase {
    const char* name;
    std::string fileName;
    std::string entry; // as the journal gets it
};

class JournalName : public testing::TestWithParam<EscapeCase> {};

// A file name in an entry: a line break stays in the entry ("\x0a"), a control character is
// escaped, a backslash doubled so that an escape cannot be forged; nothing else changes.
TEST_P(JournalName, StaysInOneEntry) {
    Pipe journalPipe;
    TJournal journal(journalPipe.ends[1]);
    journal.Write(LOG_ERR, QStringLiteral("Cannot read ") + OneLine(GetParam().fileName));
    EXPECT_EQ(Drain(journalPipe.ends[0]), "<3>Cannot read " + GetParam().entry + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Names, JournalName,
    testing::Values(EscapeCase{"Plain", "/etc/morvane/baseline.txt", "/etc/morvane/baseline.txt"},
                    EscapeCase{"LineBreak", "/tmp/a\n<2>Mismatch: forged",
                               "/tmp/a\\x0a<2>Mismatch: forged"},
                    EscapeCase{"Escape", "/tmp/\x1b[31mred", "/tmp/\\x1b[31mred"},
                    EscapeCase{"CarriageReturn", "/tmp/a\rb", "/tmp/a\\x0db"},
                    EscapeCase{"Backslash", "/tmp/a\\x0ab", "/tmp/a\\\\x0ab"},
                    EscapeCase{"Delete", "/tmp/a\x7f", "/tmp/a\\x7f"},
                    EscapeCase{"Utf8", "/tmp/Größe…", "/tmp/Größe…"}),
    [](const testing::TestParamInfo<EscapeCase>& info) { return std::string(info.param.name); });

// The watcher's own line breaks part entries; empty lines make none.
TEST(Journal, EmptyLinesMakeNoEntry) {
    Pipe journalPipe;
    TJournal journal(journalPipe.ends[1]);
    journal.Write(LOG_WARNING, QStringLiteral("one\n\ntwo\n"));
    journal.Write(LOG_WARNING, QString());
    EXPECT_EQ(Drain(journalPipe.ends[0]), "<4>one\n<4>two\n");
}
