// SPDX-License-Identifier: MIT
// --save-baseline's learner tells in the journal, field by field, what it stopped watching.
#include "LearnBaseline.h"
#include "SourceTree.h"
#include "TempDir.h"
#include "WatchDriver.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// A path that cannot be opened gives an empty string here, not an error, so the first sign of it
// comes later in the caller.
std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The journal's "Stopped watching" lines after ten ticks of learning on the PCI Express Quarnel
// with `directives` added.
std::vector<std::string> StoppedLines(const std::string& directives) {
    TempDir dir;
    // Each directive must end in its own newline, since the text of the bus file follows it
    // directly.
    const std::string bus =
        dir.Write("bus.lspci", directives + ReadWhole(SourceFile("buses/quarnel-pcie.lspci")));
    auto run = NewWatcherOnBusFile(QString::fromStdString(bus));
    RunDiscovery(run->watcher);
    EXPECT_TRUE(run->watcher.State().BoardFound());
    ChooseLearnersBoard(run->watcher.Boards().at(0).Address);
    // The result is dropped on purpose: this reads off what discovery wrote, so that the filter
    // below sees the lines of the learning run.
    run->NewJournalLines();
    // The callback returns at once instead of waiting, so ten ticks take no real time.
    EXPECT_TRUE(LearnBaseline(10, run->journal, [](std::chrono::milliseconds) { return false; }));
    std::vector<std::string> lines;
    for (const QString& line : run->NewJournalLines().filter(QStringLiteral("Stopped watching")))
        lines.push_back(line.toStdString());
    return lines;
}

TEST(LearnedFields, EachDroppedFieldIsNamedInTheJournal) {
    struct Case {
        const char* what;
        std::string directives;
        std::vector<std::string> lines;
    };
    // The expected lines come in order of register offset, not of the directives. Status is the
    // upper half of dword 04h, so 0x20080000 is its bits 13 and 3. The two glitches at 80h hold
    // speed codes 2 and 1 in bits 16 to 19, one field, which is therefore named once.
    const Case cases[] = {
        {"nothing changes", "", {}},
        {"the status register's Interrupt Status bit flickers",
         "@drift 00:03.0 0x04 0x00080000\n",
         {"<5>Stopped watching what changed by itself at 04h: Status: Interrupt Status."}},
        {"two fields of one register, and bits of one register's field over two reads",
         "@drift 00:03.0 0x04 0x20080000\n"
         "@glitch 00:03.0 0x80 0x10820040 3\n@glitch 00:03.0 0x80 0x10810040 6\n",
         {"<5>Stopped watching what changed by itself at 04h: Status: Interrupt Status, "
          "Status: Received Master Abort.",
          "<5>Stopped watching what changed by itself at 80h: Link Status: Current Link "
          "Speed."}},
        {"Link Training flickers, an error is detected once, the power state drops once",
         "@drift 00:03.0 0x80 0x08000000\n@glitch 00:03.0 0x78 0x0001293f 5\n"
         "@glitch 00:03.0 0x44 0x0000000b 7\n",
         {"<5>Stopped watching what changed by itself at 44h: PMCSR: PowerState.",
          "<5>Stopped watching what changed by itself at 78h: Device Status: Correctable Error "
          "Detected.",
          "<5>Stopped watching what changed by itself at 80h: Link Status: Link Training."}},
    };
    // Whole vectors are compared, so an extra, missing or reordered line fails too.
    for (const Case& c : cases)
        EXPECT_EQ(StoppedLines(c.directives), c.lines) << c.what;
}

} // namespace
