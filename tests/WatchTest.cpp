// SPDX-License-Identifier: MIT
// The headless watcher: the same board and verdicts as the window on the same bus, its journal
// entries and the metrics it publishes in each state, driven step by step and tick by tick.
#include "FakeBus.h"
#include "FormDriver.h"
#include "LearnBaseline.h"
#include "MetricsText.h"
#include "SourceTree.h"
#include "TimerTicks.h"
#include "WatchDriver.h"
#include "platform/ErrorBoxTesting.h"

#include <QGroupBox>
#include <QMap>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTest>

#include <syslog.h>

namespace {

// Both halves of sameBoardAndVerdictsAsTheWindow loop this many times, so each collects ten
// strings: the outcome, the verdict after discovery and one verdict per tick. The halves must use
// the same count, because the two lists are compared whole.
constexpr int Ticks = 8;

QString BusFile(const char* name) {
    return QString::fromStdString(SourceFile(std::string("buses/") + name));
}

// An empty optional means no comparison has given a verdict yet. The names must stay the same as
// those in ShownVerdict, since the two are compared as strings. The return after the switch is
// reached only by a value outside the enumerators.
QString VerdictName(const std::optional<THealthVerdict>& verdict) {
    if (!verdict)
        return QStringLiteral("none");
    switch (*verdict) {
    case THealthVerdict::OK:
        return QStringLiteral("ok");
    case THealthVerdict::Mismatch:
        return QStringLiteral("mismatch");
    case THealthVerdict::BackToOK:
        return QStringLiteral("back_to_ok");
    }
    return {};
}

// The first board's: the one the window watches.
std::optional<THealthVerdict> FirstVerdict(const TWatchState& state) {
    // The check comes first because front() on an empty vector is undefined, and Boards is empty
    // when a scan ends without a board.
    return state.Boards.empty() ? std::nullopt : state.Boards.front().Verdict;
}

// The window's Health label as a verdict name.
QString ShownVerdict(const TMainForm& form) {
    // The keys are the label's exact text, line break included. Any other text becomes "unknown",
    // a name VerdictName never gives, so a reworded label fails the comparison instead of passing
    // as "none".
    const QMap<QString, QString> names{
        {QString(), QStringLiteral("none")},
        {QStringLiteral("OK"), QStringLiteral("ok")},
        {QStringLiteral("Mismatch!"), QStringLiteral("mismatch")},
        {QStringLiteral("Back To\r\nOK"), QStringLiteral("back_to_ok")}};
    return names.value(form.HealthLabel->text(), QStringLiteral("unknown"));
}

// How the window's scan ended, from what it shows.
QString WindowOutcome(const TMainForm& form) {
    // A running health timer settles the answer before the status text is looked at. The texts
    // tell the other endings apart, and whatever matches none of them counts as still scanning.
    if (form.HealthScanTimer->isActive())
        return QStringLiteral("found");
    const QString status = form.StatusText();
    if (status == QStringLiteral("Device not found."))
        return QStringLiteral("not_found");
    if (status == QStringLiteral("Failed to find any PCI-type busses."))
        return QStringLiteral("no_buses");
    if (status.startsWith(QStringLiteral("Error Halt: ")))
        return QStringLiteral("halted");
    return QStringLiteral("scanning");
}

// The names are the ones WindowOutcome returns, so that the two can be compared as strings;
// faultsDuringDiscovery compares its expected outcomes with them too.
QString OutcomeName(TScanOutcome outcome) {
    switch (outcome) {
    case TScanOutcome::Scanning:
        return QStringLiteral("scanning");
    case TScanOutcome::Found:
        return QStringLiteral("found");
    case TScanOutcome::NotFound:
        return QStringLiteral("not_found");
    case TScanOutcome::NoBuses:
        return QStringLiteral("no_buses");
    case TScanOutcome::Halted:
        return QStringLiteral("halted");
    }
    return {};
}

// The samples of an exposition text, by series ("name{labels}"), after checking that every
// sample's family was introduced by its HELP and TYPE lines.
QMap<QString, QString> Samples(const std::string& text) {
    QMap<QString, QString> samples;
    QSet<QString> helped, typed;
    // A name, optional labels in braces, one space and a value without spaces, with nothing after
    // it. For example, morvane_health{address="0000:00:03.0",verdict="ok"} 1 is captured as
    // morvane_health, the braces with their content, and 1.
    const QRegularExpression sample(QStringLiteral("^([a-z_]+)(\\{[^}]*\\})? (\\S+)$"));
    for (const QString& line : QString::fromStdString(text).split(QLatin1Char('\n'))) {
        // Split at spaces, "# HELP name text" has "#" as field 0, "HELP" as field 1 and the
        // family's name as field 2; the TYPE line has the same layout.
        if (line.startsWith(QStringLiteral("# HELP ")))
            helped << line.section(QLatin1Char(' '), 2, 2);
        else if (line.startsWith(QStringLiteral("# TYPE ")))
            typed << line.section(QLatin1Char(' '), 2, 2);
        else if (const auto match = sample.match(line); match.hasMatch()) {
            // The lines are taken in order, so a HELP or TYPE line that follows its sample does
            // not count. The problem is stored under a key with spaces, which no series name
            // matched above can have, and the caller checks that the key is absent.
            if (!helped.contains(match.captured(1)) || !typed.contains(match.captured(1)))
                samples[QStringLiteral("without HELP or TYPE")] = match.captured(1);
            samples[match.captured(1) + match.captured(2)] = match.captured(3);
        } else if (!line.isEmpty()) {
            // This also catches comment lines other than HELP and TYPE, since they do not match
            // the sample pattern. Only empty lines pass unremarked.
            samples[QStringLiteral("not a sample")] = line;
        }
    }
    return samples;
}

} // namespace

// The watcher has no timer of its own here: a test runs discovery, calls Tick() as often as it
// needs, and looks at State(), the new journal lines or the metrics text. References taken from
// State() are kept across ticks and read again after them, so they must go on showing the live
// state.
class WatchTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this after every test function and every data row, failed ones included. An
    // error box, simulated bus setting or installed backend left by one row would otherwise reach
    // the next. Deleting a null box does nothing.
    void cleanup() {
        delete OpenErrorBox();
        qunsetenv("VELDRO32_SIM");
        veldro32::testing::InstallBackend(nullptr);
    }

    void sameBoardAndVerdictsAsTheWindow_data() {
        QTest::addColumn<QString>("busFile");
        // The last three end as not_found, no_buses and halted, as in metricsOfEachState_data.
        // With no board to compare, both sides must stay at "none" through all the ticks.
        for (const char* name : {"quarnel-glitch.lspci", "quarnel-drift.lspci",
                                 "quarnel-sleep.lspci", "quarnel-alone.lspci", "quarnel-far.lspci",
                                 "no-board.lspci", "no-bus.lspci", "scan-fault.lspci"})
            QTest::newRow(name) << BusFile(name);
        // Ticks 4 to 9 fault: the window opens its error box, the watcher counts them, and both
        // keep the verdict they had.
        QTest::newRow("tick faults")
            << QString::fromStdString(SourceFile("tests/valgrind/quarnel-tick-fault.lspci"));
    }
    // The window goes first, in a scope of its own, so the form is destroyed before the watcher is
    // built on the same bus file. What the comparison needs later is copied out of that scope.
    void sameBoardAndVerdictsAsTheWindow() {
        QFETCH(QString, busFile);
        QStringList windowSaw;
        TConfigAddress windowBoard = 0;
        bool windowMetAFault = false;
        {
            // The counter is not reset between rows, so only its growth from here on tells of this
            // window's faults.
            const int boxesBefore = ErrorBoxesOpened();
            auto form = NewFormOnBusFile(busFile);
            RunIdle(*form);
            // ScanAddress does not belong to the form, so it is copied here, before the watcher's
            // own discovery runs.
            windowBoard = ScanAddress;
            windowSaw << WindowOutcome(*form) << ShownVerdict(*form);
            for (int tick = 0; tick < Ticks; ++tick) {
                // The result is left unchecked, because on a bus without a board the health timer
                // is not running. The verdict is recorded all the same, which keeps the list as
                // long as the watcher's.
                DeliverTick(form->HealthScanTimer);
                windowSaw << ShownVerdict(*form);
            }
            // A fault in a tick shows as an opened box and one that ends the scan as a status
            // text, so both are looked at. This has to happen while the form still exists.
            windowMetAFault = ErrorBoxesOpened() > boxesBefore ||
                              form->StatusText().startsWith(QStringLiteral("Error Halt: "));
        }
        auto run = NewWatcherOnBusFile(busFile);
        RunDiscovery(run->watcher);
        const TWatchState& state = run->watcher.State();
        // The same order as windowSaw: the outcome, the verdict that discovery left, then one
        // verdict per tick.
        QStringList watcherSaw{OutcomeName(state.Outcome), VerdictName(FirstVerdict(state))};
        for (int tick = 0; tick < Ticks; ++tick) {
            run->watcher.Tick();
            watcherSaw << VerdictName(FirstVerdict(state));
        }
        QCOMPARE(watcherSaw, windowSaw);
        // Faults of the scan and faults of reading a found board are counted apart. The window
        // yields only whether it met one, so the sum is compared as a yes or no.
        const uint64_t faults =
            state.ScanErrors + (state.BoardFound() ? state.Boards.front().ReadErrors : 0);
        QCOMPARE(faults > 0, windowMetAFault);
        if (state.BoardFound())
            QCOMPARE(state.Boards.front().Address, windowBoard);
    }

    // One journal entry per change of the verdict, with the verdict's priority, and none for a
    // tick that changes nothing.
    void journalTellsEachChangeOnce_data() {
        QTest::addColumn<QString>("busFile");
        QTest::addColumn<QList<int>>(
            "priorities"); // of the entries after discovery's, tick by tick
        // Zero marks a tick that writes nothing. It is also the number of LOG_EMERG, so an entry
        // of that priority could not be told from silence in these lists.
        const int none = 0;
        // The mismatch starts at tick 2 and ends at tick 4. Tick 3 still mismatches but changes
        // nothing, so it is silent.
        QTest::newRow("glitch") << BusFile("quarnel-glitch.lspci")
                                << QList<int>{none, LOG_CRIT, none, LOG_WARNING, none, none};
        // The list opens with a warning because discovery's own comparison already mismatched, so
        // tick 1 is the return to OK. From there the verdict flips at every tick.
        QTest::newRow("drift") << BusFile("quarnel-drift.lspci")
                               << QList<int>{LOG_WARNING, LOG_CRIT,    LOG_WARNING,
                                             LOG_CRIT,    LOG_WARNING, LOG_CRIT};
        // The mismatch lasts from tick 2 through tick 4 and is told once; tick 5 brings the board
        // back.
        QTest::newRow("sleep") << BusFile("quarnel-sleep.lspci")
                               << QList<int>{none, LOG_CRIT, none, none, LOG_WARNING, none};
    }
    void journalTellsEachChangeOnce() {
        QFETCH(QString, busFile);
        QFETCH(QList<int>, priorities);
        auto run = NewWatcherOnBusFile(busFile);
        RunDiscovery(run->watcher);
        // Taking the lines here also empties them out, so the loop below sees only what the ticks
        // write.
        const QStringList discovery = run->NewJournalLines();
        QVERIFY(
            discovery.contains(QStringLiteral("<6>0000:00:03.0: Found device. Scanning health…")));
        QVERIFY(!discovery.filter(QStringLiteral("Quarnel at bus 00, device 03, function 0"))
                     .isEmpty());
        // Each entry names the board.
        for (const QString& line : discovery.filter(QStringLiteral("Quarnel at bus")))
            QVERIFY2(line.mid(3).startsWith(QStringLiteral("0000:00:03.0: ")), qPrintable(line));
        QList<int> seen;
        for (int tick = 0; tick < priorities.size(); ++tick) {
            run->watcher.Tick();
            const QStringList lines = run->NewJournalLines();
            int priority = 0;
            for (const QString& line : lines) {
                // An entry starts with its priority in angle brackets, so in "<2>0000:00:03.0: …"
                // the character at index 1 gives 2, LOG_CRIT.
                const int linePriority = line.mid(1, 1).toInt();
                // A report may span several lines, but all the lines of one tick must have the
                // same priority. Zero means that no line of this tick has been read yet.
                QVERIFY2(priority == 0 || priority == linePriority, qPrintable(lines.join('\n')));
                priority = linePriority;
            }
            seen << priority;
        }
        QCOMPARE(seen, priorities);
    }

    // A mismatch entry carries the report: offset, snapshot, now, changed bits, register name.
    void mismatchEntryCarriesTheReport() {
        auto run = NewWatcherOnBusFile(BusFile("quarnel-glitch.lspci"));
        RunDiscovery(run->watcher);
        run->watcher.Tick();
        // Drops the lines of discovery and of the first tick, which matches; the glitch shows at
        // the second, so its headline must be the first line left.
        run->NewJournalLines();
        run->watcher.Tick();
        const QStringList lines = run->NewJournalLines();
        QVERIFY(!lines.isEmpty());
        QVERIFY(lines.first().startsWith(
            QStringLiteral("<2>0000:00:03.0: Mismatch: interrupts were reconfigured (Interrupt "
                           "Line 0Bh → 0Ah); 1 watched dword differs")));
        // The changed bits are the exclusive or of the two values: 0000010B against 0000010A gives
        // 00000001. That bit lies in the lowest byte, the Interrupt Line, which went from 0Bh to
        // 0Ah.
        const QString row = QStringLiteral("<2>0000:00:03.0: 3Ch       0000010B  0000010A  "
                                           "00000001  Interrupt Line: 0Bh → 0Ah");
        QVERIFY2(lines.contains(row), qPrintable(lines.join('\n')));
    }

    // A fault in a comparison is counted and told, the verdict stays, and the next tick goes on.
    void faultInATickIsToldAndTheWatchGoesOn() {
        FakeBus& bus = FakeBus::Install();
        bus.Place(ConfigAddressOf(2, 5), TargetId);
        auto run = NewWatcher();
        RunDiscovery(run->watcher);
        // This refers to an element of Boards, so it is taken after discovery has found the board
        // and then follows the state from tick to tick.
        const TBoardStatus& state = run->watcher.State().Boards.at(0);
        QCOMPARE(state.Verdict, std::optional(THealthVerdict::OK));
        run->NewJournalLines();
        // A copy, unlike state: failed reads must leave the time of the last good read as it was,
        // and the first good one must move it on.
        const auto readBefore = state.LastReadAt;
        // Three ticks that fault: told once, each counted.
        for (int tick = 0; tick < 3; ++tick) {
            // Set anew before each tick, so that the very next port access faults, however many
            // accesses the bus has counted so far.
            bus.PrivilegeFaultAt(bus.accesses + 1);
            run->watcher.Tick();
        }
        QCOMPARE(run->NewJournalLines(),
                 QStringList{QStringLiteral("<3>0000:02:05.0: Reading the board failed: "
                                            "EPrivilege: Privileged instruction; trying again "
                                            "each second.")});
        QCOMPARE(state.ReadErrors, 3u);
        QCOMPARE(state.Verdict, std::optional(THealthVerdict::OK));
        QCOMPARE(state.LastReadAt, readBefore);
        bus.ClearFault();
        run->watcher.Tick();
        QCOMPARE(run->NewJournalLines(),
                 QStringList{QStringLiteral(
                     "<5>0000:02:05.0: The board is read again, after 3 failed reads.")});
        QVERIFY(state.LastReadAt > readBefore);
        run->watcher.Tick();
        QVERIFY(run->NewJournalLines().isEmpty());

        // A fault that goes on is one episode, told once, and its end once; the next episode is
        // told again.
        bus.PrivilegeFaultAt(bus.accesses + 1);
        // The fault was set once and is not cleared between these ticks, so all three fail: 3
        // earlier errors and 3 now make 6. The count goes on across episodes, while the journal
        // gets a single line for this one.
        for (int tick = 0; tick < 3; ++tick)
            run->watcher.Tick();
        QCOMPARE(run->NewJournalLines().size(), 1);
        QCOMPARE(state.ReadErrors, 6u);
        bus.ClearFault();
        run->watcher.Tick();
        QCOMPARE(run->NewJournalLines().size(), 1);
        bus.PrivilegeFaultAt(bus.accesses + 1);
        run->watcher.Tick();
        QCOMPARE(run->NewJournalLines().size(), 1);
        // Six errors before and one in this third episode; the good read between them did not
        // reset the count.
        QCOMPARE(state.ReadErrors, 7u);
    }

    // Where discovery stops on a fault: the scan halts unless the board's snapshot was taken.
    void faultsDuringDiscovery_data() {
        QTest::addColumn<int>("faultFromAccess"); // counted from the board's first read
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<bool>("boardFound");
        QTest::addColumn<QString>("verdictAfterNextTick");
        // The device step reads dword 0 (2 accesses), the snapshot 128, the first comparison 128.
        QTest::newRow("reading dword 0") << 1 << "halted" << false << "none";
        // Counted from the board's first read, accesses 1 and 2 read dword 0, 3 to 130 take the
        // snapshot and 131 to 258 make the first comparison. Each row faults at the first access
        // of its stage.
        QTest::newRow("taking the snapshot") << 3 << "halted" << false << "none";
        // The snapshot exists by now, so the board counts as found and the fault goes to its read
        // errors. There is no verdict until the next tick compares successfully.
        QTest::newRow("first comparison") << 131 << "found" << true << "ok";
    }
    void faultsDuringDiscovery() {
        QFETCH(int, faultFromAccess);
        QFETCH(QString, outcome);
        QFETCH(bool, boardFound);
        QFETCH(QString, verdictAfterNextTick);
        FakeBus& bus = FakeBus::Install();
        bus.Place(ConfigAddressOf(0, 0), TargetId);
        auto run = NewWatcher();
        // The bus scan: 256 buses, bus 0 answering at its first device, every other after 32.
        const long busScan = 2 + 255 * 64;
        // The same number as first and last makes a single access fault, so the tick at the end
        // reads normally. With busScan at 2 + 255 * 64 = 16322, the three rows fault at accesses
        // 16323, 16325 and 16453.
        bus.PrivilegeFaultAt(busScan + faultFromAccess, busScan + faultFromAccess);
        RunDiscovery(run->watcher);
        const TWatchState& state = run->watcher.State();
        QCOMPARE(OutcomeName(state.Outcome), outcome);
        QCOMPARE(state.BoardFound(), boardFound);
        // The one fault must be counted once, either as a scan error or as a read error of the
        // board.
        QCOMPARE(state.ScanErrors + (boardFound ? state.Boards.front().ReadErrors : 0), 1u);
        // Discovery is over in every row, whether halted or found, so a further step must report
        // that nothing is left to do.
        QVERIFY(!run->watcher.DiscoveryStep());
        const QStringList lines = run->NewJournalLines();
        QVERIFY2(lines.contains(boardFound ? "<3>0000:00:00.0: Reading the board failed: "
                                             "EPrivilege: Privileged instruction; trying again "
                                             "each second."
                                           : "<2>Error Halt: EPrivilege: Privileged instruction"),
                 qPrintable(lines.join('\n')));
        // After a halt there is no board to compare, so this tick must leave the verdict at
        // "none".
        run->watcher.Tick();
        QCOMPARE(VerdictName(FirstVerdict(state)), verdictAfterNextTick);
    }

    // What the metrics say in each state the watcher reaches.
    void metricsOfEachState_data() {
        QTest::addColumn<QString>("busFile");
        QTest::addColumn<int>("discoverySteps"); // 0: run discovery to its end
        QTest::addColumn<int>("ticks");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("verdict");
        QTest::addColumn<QString>("mismatchTicks");
        QTest::addColumn<QString>("mismatchedDwords");
        // Ten steps stop discovery partway, so the outcome is still open and no series of a board
        // may appear.
        QTest::newRow("scanning") << BusFile("quarnel-glitch.lspci") << 10 << 0 << "scanning"
                                  << "none"
                                  << "0"
                                  << "0";
        QTest::newRow("found, ok") << BusFile("quarnel-glitch.lspci") << 0 << 1 << "found"
                                   << "ok"
                                   << "0"
                                   << "0";
        QTest::newRow("mismatch") << BusFile("quarnel-sleep.lspci") << 0 << 2 << "found"
                                  << "mismatch"
                                  << "1"
                                  << "2";
        // Ticks 2 and 3 mismatched, so the total stays at 2, while the number of differing dwords
        // falls back to 0 once the board matches again.
        QTest::newRow("back to ok") << BusFile("quarnel-glitch.lspci") << 0 << 4 << "found"
                                    << "back_to_ok"
                                    << "2"
                                    << "0";
        QTest::newRow("not found") << BusFile("no-board.lspci") << 0 << 0 << "not_found"
                                   << "none"
                                   << "0"
                                   << "0";
        QTest::newRow("no buses") << BusFile("no-bus.lspci") << 0 << 0 << "no_buses"
                                  << "none"
                                  << "0"
                                  << "0";
        QTest::newRow("halted") << BusFile("scan-fault.lspci") << 0 << 0 << "halted"
                                << "none"
                                << "0"
                                << "0";
    }
    void metricsOfEachState() {
        QFETCH(QString, busFile);
        QFETCH(int, discoverySteps);
        QFETCH(int, ticks);
        QFETCH(QString, outcome);
        QFETCH(QString, verdict);
        QFETCH(QString, mismatchTicks);
        QFETCH(QString, mismatchedDwords);
        auto run = NewWatcherOnBusFile(busFile);
        if (discoverySteps > 0)
            RunDiscovery(run->watcher, discoverySteps);
        else
            RunDiscovery(run->watcher);
        for (int tick = 0; tick < ticks; ++tick)
            run->watcher.Tick();
        // The watcher's state does not hold the last two numbers; they are passed in and must come
        // back below as 3 textfile write errors and 0 dropped journal lines.
        const QMap<QString, QString> samples = Samples(MetricsText(run->watcher.State(), 3, 0));
        QVERIFY2(!samples.contains("without HELP or TYPE"),
                 qPrintable(samples.value("without HELP or TYPE")));
        QVERIFY2(!samples.contains("not a sample"), qPrintable(samples.value("not a sample")));

        const bool found = outcome == "found";
        QCOMPARE(samples.value("morvane_board_found"), found ? "1" : "0");
        // An absent series gives a null string, so without a board this asks that the series is
        // missing, not that it is 0.
        QCOMPARE(samples.value("morvane_board_info{address=\"0000:00:03.0\"}"),
                 found ? "1" : QString());
        // Matches the family under any address, so a second board's entry would show even though
        // the line above asks for one address.
        QCOMPARE(samples.keys().filter("morvane_board_info").size(), found ? 1 : 0);
        QCOMPARE(samples.value("morvane_boards_watched"), found ? "1" : "0");
        const QString board = QStringLiteral("address=\"0000:00:03.0\"");
        const auto ofBoard = [&](const char* name) {
            // The dash stands for an absent series, which keeps it apart from one that is present
            // with the value 0.
            return samples.value(QStringLiteral("%1{%2}").arg(name, board), QStringLiteral("-"));
        };
        // A state's series is there for its value now alone.
        for (const char* name : {"ok", "mismatch", "back_to_ok"})
            QCOMPARE(
                samples.value(QStringLiteral("morvane_health{%1,verdict=\"%2\"}").arg(board, name),
                              QStringLiteral("-")),
                found && verdict == name ? "1" : "-");
        // The filter looks for a substring; the brace keeps out families whose names merely begin
        // the same way. Together with the loop above, this rules out a verdict label that is not
        // among the three.
        QCOMPARE(samples.keys().filter("morvane_health{").size(), found && verdict != "none");
        for (const char* name : {"scanning", "found", "not_found", "no_buses", "halted"})
            QCOMPARE(samples.value(QStringLiteral("morvane_scan_outcome{outcome=\"%1\"}").arg(name),
                                   QStringLiteral("-")),
                     outcome == name ? "1" : "-");
        QCOMPARE(samples.keys().filter("morvane_scan_outcome{").size(), 1);
        // A board's series exist once it is found.
        QCOMPARE(ofBoard("morvane_mismatch_ticks_total"), found ? mismatchTicks : "-");
        QCOMPARE(ofBoard("morvane_mismatched_dwords"), found ? mismatchedDwords : "-");
        QCOMPARE(ofBoard("morvane_read_errors_total"), found ? "0" : "-");
        QCOMPARE(ofBoard("morvane_board_present"), found ? "1" : "-");
        QCOMPARE(samples.value("morvane_scan_errors_total"), outcome == "halted" ? "1" : "0");
        QCOMPARE(samples.value("morvane_textfile_write_errors_total"), "3");
        QCOMPARE(samples.value("morvane_journal_lines_dropped_total"), "0");
        // No baseline file was given, whether the board was found or not.
        QCOMPARE(samples.value("morvane_baseline_from_file"), "0");
        // Moments: set once they have happened, 0 before.
        if (found) {
            const auto set = [&](const char* series) { return ofBoard(series) != "0"; };
            QVERIFY(set("morvane_snapshot_timestamp_seconds"));
            QVERIFY(set("morvane_last_read_timestamp_seconds"));
            QCOMPARE(set("morvane_last_mismatch_timestamp_seconds"), mismatchTicks != "0");
        }
    }

    // While a mismatch lasts, its last moment is the read just made, not the first one that
    // differed; a tick that matches leaves it at the last mismatch.
    void lastMismatchIsTheLatestRead() {
        auto run = NewWatcherOnBusFile(BusFile("quarnel-sleep.lspci"));
        RunDiscovery(run->watcher);
        const TBoardStatus& state = run->watcher.State().Boards.at(0);
        int mismatching = 0;
        // While this is NotYet no mismatch has been seen, and the loop skips the check that a
        // matching tick keeps the last moment.
        THealthTime lastMismatch = NotYet;
        for (int tick = 0; tick < 8; ++tick) {
            QTest::qWait(3); // so that each read has a moment of its own
            run->watcher.Tick();
            if (state.Verdict == THealthVerdict::Mismatch) {
                ++mismatching;
                QCOMPARE(state.LastMismatchAt, state.LastReadAt);
                lastMismatch = state.LastReadAt;
            } else if (lastMismatch != NotYet) {
                QCOMPARE(state.LastMismatchAt, lastMismatch);
            }
        }
        // With a single mismatching tick, the first and the latest differing read would be the
        // same, and the test could not tell them apart.
        QVERIFY2(mismatching >= 2, "the sleeping board does not mismatch twice in a row");
    }

    // Given a baseline file, the metrics say so from the start, before the board is found.
    void baselineFromFileFromTheStart() {
        auto run = NewWatcherOnBusFile(BusFile("no-board.lspci"));
        const auto fromFile = [&run] {
            return Samples(MetricsText(run->watcher.State(), 0, 0))
                .value("morvane_baseline_from_file");
        };
        // An empty baseline is enough, since the metric tells that one was given. The bus has no
        // board, so the value cannot depend on finding one.
        run->watcher.CompareWith(TSavedBaseline{});
        QCOMPARE(fromFile(), "1");
        RunDiscovery(run->watcher);
        QCOMPARE(fromFile(), "1");
    }

    // The learner runs exactly the ticks it is given, each after a wait: none for 0.
    void learnerRunsTheTicksItIsGiven_data() {
        QTest::addColumn<int>("ticks");
        QTest::newRow("none") << 0;
        QTest::newRow("one") << 1;
        QTest::newRow("three") << 3;
    }
    void learnerRunsTheTicksItIsGiven() {
        QFETCH(int, ticks);
        auto run = NewWatcherOnBusFile(BusFile("quarnel-drift.lspci"));
        RunDiscovery(run->watcher);
        int waits = 0;
        // The callback stands in for the wait: it counts and returns at once, so no real time
        // passes. Its false lets the learner go on, as the row with three ticks needs all three
        // waits.
        QVERIFY(LearnBaseline(ticks, run->journal, [&waits](std::chrono::milliseconds) {
            ++waits;
            return false;
        }));
        QCOMPARE(waits, ticks);
    }

    // The fraction has three digits with leading zeros, so 1005 ms is 1.005 and not 1.5. Bus and
    // device are printed as two lower-case hex digits, and an address made without a function ends
    // in .0.
    void unixSecondsAndAddresses() {
        QCOMPARE(UnixSecondsText(NotYet), std::string("0"));
        QCOMPARE(UnixSecondsText(THealthTime(std::chrono::milliseconds(1765843200250))),
                 std::string("1765843200.250"));
        QCOMPARE(UnixSecondsText(THealthTime(std::chrono::milliseconds(1005))),
                 std::string("1.005"));
        QCOMPARE(PciAddressText(ConfigAddressOf(0xFF, 0x1F, 7)), std::string("0000:ff:1f.7"));
        QCOMPARE(PciAddressText(ConfigAddressOf(0x0A, 3)), std::string("0000:0a:03.0"));
    }
};

// The generated main creates the application object that the window's widgets need. Because the
// Q_OBJECT class is defined in a source file, its moc output is included after it.
QTEST_MAIN(WatchTest)
#include "WatchTest.moc"
