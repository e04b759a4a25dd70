// SPDX-License-Identifier: MIT
// The headless watcher on a machine with several Quarnels: each board watched from its own
// snapshot, its series and journal entries its own, on a simulated bus and on the kernel backend
// through a fake sysfs tree; boards that appear, vanish and come back while it runs.
#include "BackendChoice.h"
#include "FakeBus.h"
#include "MetricsText.h"
#include "ServiceStatus.h"
#include "SourceTree.h"
#include "TempDir.h"
#include "VeldroTesting.h"
#include "WatchDriver.h"

#include <QMap>
#include <QRegularExpression>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const TConfigAddress First = ConfigAddressOf(0, 3), Second = ConfigAddressOf(0, 5),
                     Third = ConfigAddressOf(0, 6);
const QList<TConfigAddress> Addresses{First, Second, Third};

QString Name(TConfigAddress address) {
    return QString::fromStdString(PciAddressText(address));
}

// The Quarnel's block of quarnel-alone.lspci, from its header line to the empty line after it.
std::string QuarnelBlock() {
    std::ifstream in(SourceFile("buses/quarnel-alone.lspci"));
    std::string block, line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("00:03.0 ", 0) == 0)
            inside = true;
        if (inside && line.empty())
            break;
        if (inside)
            block += line + '\n';
    }
    return block;
}

// quarnel-alone.lspci with copies of its Quarnel at 00:05.0 (and 00:06.0), the dword 0x3c of
// board `glitching` reading wrong on its reads 4 and 5 (the first two are taken at hand-over).
std::string FleetBus(int boards, int glitching) {
    std::ostringstream text;
    text << "@glitch " << Name(Addresses[glitching]).mid(5).toStdString()
         << " 0x3c 0x0000010a 4..5\n";
    std::ifstream alone(SourceFile("buses/quarnel-alone.lspci"));
    text << alone.rdbuf() << '\n';
    const std::string block = QuarnelBlock();
    for (int i = 1; i < boards; ++i)
        text << Name(Addresses[i]).mid(5).toStdString() << block.substr(7) << '\n';
    return text.str();
}

// The first `boards` addresses, as a list in a text.
QString AllNames(int boards) {
    QStringList names;
    for (int i = 0; i < boards; ++i)
        names << Name(Addresses[i]);
    return names.join(QStringLiteral(", "));
}

QString Verdict(const TBoardStatus& board) {
    return board.Verdict ? QString::fromLatin1(VerdictLabel(*board.Verdict)) : QStringLiteral("-");
}

// The value of one series of a metrics text, or "-".
QString Sample(const std::string& metrics, const QString& series) {
    for (const QString& line : QString::fromStdString(metrics).split(QLatin1Char('\n')))
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1);
    return QStringLiteral("-");
}

QString Health(const std::string& metrics, TConfigAddress board, const char* verdict) {
    return Sample(metrics, QStringLiteral("morvane_health{address=\"%1\",verdict=\"%2\"}")
                               .arg(Name(board), QLatin1String(verdict)));
}

// Lines of `lines` that a board's entry has, each led by its address, by the address.
QMap<QString, QStringList> ByBoard(const QStringList& lines) {
    QMap<QString, QStringList> boards;
    const QRegularExpression lead(QStringLiteral("^<\\d>(0000:[0-9a-f:.]{7}): (.*)$"));
    for (const QString& line : lines)
        if (const auto match = lead.match(line); match.hasMatch())
            boards[match.captured(1)] << match.captured(2);
    return boards;
}

// A fake devices folder for the kernel backend: one folder per function with its `config`.
class FakeTree {
  public:
    FakeTree() { veldro32::testing::InstallBackend(veldro32::MakeKernelBackend(root.c_str())); }
    ~FakeTree() { veldro32::testing::InstallBackend(nullptr); }

    fs::path Folder(TConfigAddress address) const {
        return fs::path(root) / PciAddressText(address);
    }

    // Writes the function's file in place, as the kernel's file stays one file while the
    // board's registers change.
    void Write(TConfigAddress address, const TConfigSnapshot& space) const {
        fs::create_directories(Folder(address));
        std::ofstream(Folder(address) / "config", std::ios::binary)
            .write(reinterpret_cast<const char*>(space.data()), sizeof space);
    }
    void Remove(TConfigAddress address) const { fs::remove_all(Folder(address)); }

  private:
    const TempDir scratch;
    const std::string root = scratch.Path();
};

// A Quarnel's 256 bytes: its identification, the rest a pattern of the address.
TConfigSnapshot QuarnelSpace(TConfigAddress address) {
    TConfigSnapshot space{};
    for (unsigned i = 0; i < space.size(); ++i)
        space[i] = 0x01010101u * (i + 1) ^ (uint32_t(address) << 12);
    space[0] = TargetId;
    return space;
}

} // namespace

class WatchFleetTest : public QObject {
    Q_OBJECT

  private slots:
    void cleanup() {
        qunsetenv("VELDRO32_SIM");
        veldro32::testing::InstallBackend(nullptr);
    }

    // Two and three boards, one glitching: only its verdict, series and entries change.
    void eachBoardOnItsOwnOnASimulatedBus_data() {
        QTest::addColumn<int>("boards");
        QTest::addColumn<int>("glitching");
        QTest::newRow("two, the first glitching") << 2 << 0;
        QTest::newRow("two, the second glitching") << 2 << 1;
        QTest::newRow("three, the middle one glitching") << 3 << 1;
        QTest::newRow("three, the last glitching") << 3 << 2;
    }
    void eachBoardOnItsOwnOnASimulatedBus() {
        QFETCH(int, boards);
        QFETCH(int, glitching);
        const TempDir scratch;
        auto run = NewWatcherOnBusFile(
            QString::fromStdString(scratch.Write("fleet.lspci", FleetBus(boards, glitching))));
        RunDiscovery(run->watcher);
        const TWatchState& state = run->watcher.State();
        QCOMPARE(int(state.Boards.size()), boards);
        QCOMPARE(state.Outcome, TScanOutcome::Found);
        for (int i = 0; i < boards; ++i)
            QCOMPARE(state.Boards[i].Address, Addresses[i]);
        const auto discovery = ByBoard(run->NewJournalLines());
        for (int i = 0; i < boards; ++i)
            QVERIFY(discovery.value(Name(Addresses[i]))
                        .contains(QStringLiteral("Found device. Scanning health…")));

        // The glitching board: OK, mismatch on reads 4 and 5 (ticks 2 and 3), then back to OK.
        const QStringList glitchSaw{"ok", "ok", "mismatch", "mismatch", "back_to_ok", "back_to_ok"};
        QMap<QString, QStringList> entries;
        for (int tick = 0; tick < int(glitchSaw.size()); ++tick) {
            if (tick > 0)
                run->watcher.Tick();
            const std::string metrics = MetricsText(state, 0, 0);
            for (int i = 0; i < boards; ++i) {
                const QString expected = i == glitching ? glitchSaw[tick] : QStringLiteral("ok");
                QCOMPARE(Verdict(state.Boards[i]), expected);
                QCOMPARE(Health(metrics, Addresses[i], expected.toLatin1().constData()), "1");
                QCOMPARE(
                    Sample(metrics, QStringLiteral("morvane_mismatch_ticks_total{address=\"%1\"}")
                                        .arg(Name(Addresses[i]))),
                    i == glitching ? QString::number(std::min(std::max(tick - 1, 0), 2))
                                   : QStringLiteral("0"));
            }
            QCOMPARE(Sample(metrics, "morvane_boards_watched"), QString::number(boards));
            // systemd's status line: the worst verdict, and the boards that have it.
            const QString many = QString::number(boards) + QStringLiteral(" Quarnels (");
            const QString glitcher = Name(Addresses[glitching]) + QLatin1Char(')');
            const QMap<QString, QString> status{
                {"ok", "OK: all " + many + AllNames(boards) + ") match their snapshots"},
                {"mismatch", "Mismatch: 1 of " + many + glitcher + " differs from their snapshots"},
                {"back_to_ok", "Back to OK: 1 of " + many + glitcher +
                                   " matches their snapshots again after a mismatch"}};
            QCOMPARE(QString::fromStdString(ServiceStatusText(state)),
                     status.value(glitchSaw[tick]));
            const auto lines = ByBoard(run->NewJournalLines());
            for (auto it = lines.begin(); it != lines.end(); ++it)
                entries[it.key()] << it.value();
        }
        // The glitching board's entries: its mismatch with the register, then its way back; none
        // for the others after their first verdict.
        const QStringList glitched = entries.value(Name(Addresses[glitching]));
        QVERIFY2(glitched.size() > 2 && glitched.first().startsWith("Mismatch: ") &&
                     glitched.first().contains("1 watched dword differs"),
                 qPrintable(glitched.join('\n')));
        QVERIFY(glitched.filter(QRegularExpression("^3Ch +0000010B +0000010A +00000001 ")).size() ==
                1);
        QCOMPARE(glitched.filter(QRegularExpression("^Back To OK: ")).size(), 1);
        QCOMPARE(entries.size(), 1);
    }

    // A baseline given once the boards are watched (a reload) is every board's from the next
    // tick on: a baseline of zeros, every bit watched, differs from each.
    void aBaselineGivenLaterIsEveryBoards() {
        const TempDir scratch;
        auto run = NewWatcherOnBusFile(
            QString::fromStdString(scratch.Write("fleet.lspci", FleetBus(3, 0))));
        RunDiscovery(run->watcher);
        const TWatchState& state = run->watcher.State();
        QCOMPARE(int(state.Boards.size()), 3);
        TSavedBaseline zeros;
        zeros.baseline.fill(0);
        zeros.watchMask.fill(0xFFFFFFFFu);
        run->watcher.CompareWith(zeros);
        run->NewJournalLines();
        run->watcher.Tick();
        for (const TBoardStatus& board : state.Boards) {
            QCOMPARE(Verdict(board), "mismatch");
            QVERIFY(board.MismatchedDwords > 0);
        }
        QCOMPARE(QString::fromStdString(ServiceStatusText(state)),
                 "Mismatch: 3 of 3 Quarnels (" + AllNames(3) + ") differ from the baseline file");
        // Each board's mismatch is its own critical entry.
        const QStringList lines = run->NewJournalLines();
        for (const TConfigAddress address : Addresses) {
            const QString entry = "<2>" + Name(address) + ": Mismatch: ";
            const auto isIt = [&entry](const QString& line) { return line.startsWith(entry); };
            QVERIFY2(std::count_if(lines.begin(), lines.end(), isIt) == 1,
                     qPrintable(lines.join('\n')));
        }
    }

    // The same on the kernel backend: the boards' files in a fake devices folder, one of them
    // changed in place between two ticks and then put right.
    void eachBoardOnItsOwnOnTheKernelBackend_data() {
        QTest::addColumn<int>("boards");
        QTest::addColumn<int>("glitching");
        QTest::newRow("two") << 2 << 1;
        QTest::newRow("three") << 3 << 0;
    }
    void eachBoardOnItsOwnOnTheKernelBackend() {
        QFETCH(int, boards);
        QFETCH(int, glitching);
        ResetDeviceState();
        FakeTree tree;
        TConfigSnapshot bridge{};
        bridge[0] = 0x12378086u;
        tree.Write(ConfigAddressOf(0, 0), bridge);
        for (int i = 0; i < boards; ++i)
            tree.Write(Addresses[i], QuarnelSpace(Addresses[i]));
        WatchRun run;
        RunDiscovery(run.watcher);
        const TWatchState& state = run.watcher.State();
        QCOMPARE(int(state.Boards.size()), boards);
        run.NewJournalLines();
        const TConfigAddress glitched = Addresses[glitching];
        TConfigSnapshot changed = QuarnelSpace(glitched);
        changed[0x3C / 4] ^= 0x100u;
        const QList<std::optional<TConfigSnapshot>> writes{std::nullopt, changed,
                                                           QuarnelSpace(glitched)};
        const QStringList glitchSaw{"ok", "mismatch", "back_to_ok"};
        for (int tick = 0; tick < int(writes.size()); ++tick) {
            if (writes[tick])
                tree.Write(glitched, *writes[tick]);
            run.watcher.Tick();
            for (int i = 0; i < boards; ++i)
                QCOMPARE(Verdict(state.Boards[i]),
                         i == glitching ? glitchSaw[tick] : QStringLiteral("ok"));
            const auto lines = ByBoard(run.NewJournalLines());
            QCOMPARE(lines.keys(), tick == 0 ? QStringList() : QStringList{Name(glitched)});
        }
    }

    // While it runs: a board that appears is watched from its own snapshot, one that is pulled
    // keeps its watch (a mismatch) and is told gone and back.
    void boardsAppearAndVanishOnTheKernelBackend() {
        ResetDeviceState();
        FakeTree tree;
        tree.Write(First, QuarnelSpace(First));
        WatchRun run;
        run.watcher.Expect(2);
        RunDiscovery(run.watcher);
        const TWatchState& state = run.watcher.State();
        QCOMPARE(state.Boards.size(), 1u);
        QCOMPARE(Sample(MetricsText(state, 0, 0), "morvane_boards_present"), "1");
        QCOMPARE(Sample(MetricsText(state, 0, 0), "morvane_boards_expected"), "2");
        QCOMPARE(Sample(MetricsText(state, 0, 0), "morvane_boards_missing"), "1");
        run.NewJournalLines();

        // Nothing new: a rescan says nothing.
        run.watcher.Rescan();
        QVERIFY(run.NewJournalLines().isEmpty());

        tree.Write(Second, QuarnelSpace(Second));
        run.watcher.Rescan();
        QCOMPARE(state.Boards.size(), 2u);
        QCOMPARE(state.Boards[1].Address, Second);
        QCOMPARE(Verdict(state.Boards[1]), "ok");
        auto lines = ByBoard(run.NewJournalLines());
        QCOMPARE(lines.keys(), QStringList{Name(Second)});
        QVERIFY(lines[Name(Second)].contains("Found device. Scanning health…"));
        QCOMPARE(Sample(MetricsText(state, 0, 0), "morvane_boards_present"), "2");
        // Written only while one is missing.
        QCOMPARE(Sample(MetricsText(state, 0, 0), "morvane_boards_missing"), "-");

        tree.Remove(First);
        run.watcher.Rescan();
        run.watcher.Tick();
        QCOMPARE(Verdict(state.Boards[0]), "mismatch");
        QVERIFY(!state.Boards[0].Present);
        QCOMPARE(Verdict(state.Boards[1]), "ok");
        lines = ByBoard(run.NewJournalLines());
        QCOMPARE(lines.keys(), QStringList{Name(First)});
        QVERIFY2(lines[Name(First)].contains(
                     "The board is gone from the bus: its dword 0 reads FFFFFFFFh."),
                 qPrintable(lines[Name(First)].join('\n')));
        std::string metrics = MetricsText(state, 0, 0);
        QCOMPARE(Sample(metrics, "morvane_boards_present"), "1");
        QCOMPARE(Sample(metrics, "morvane_boards_watched"), "2");
        QCOMPARE(Sample(metrics, "morvane_boards_missing"), "1");
        QCOMPARE(Sample(metrics,
                        QStringLiteral("morvane_board_present{address=\"%1\"}").arg(Name(First))),
                 "0");
        // Gone, it stays watched and stays a mismatch; no entry repeats.
        run.watcher.Tick();
        QVERIFY(run.NewJournalLines().isEmpty());

        tree.Write(First, QuarnelSpace(First));
        run.watcher.Rescan();
        run.watcher.Tick();
        QCOMPARE(state.Boards.size(), 2u);
        QVERIFY(state.Boards[0].Present);
        QCOMPARE(Verdict(state.Boards[0]), "back_to_ok");
        lines = ByBoard(run.NewJournalLines());
        QCOMPARE(lines.keys(), QStringList{Name(First)});
        QVERIFY(lines[Name(First)].contains("The board is back on the bus."));
        metrics = MetricsText(state, 0, 0);
        QCOMPARE(Sample(metrics, "morvane_boards_present"), "2");
        QCOMPARE(Sample(metrics, "morvane_boards_missing"), "-");
    }

    // A fault after the first board ends the first scan there: that board is watched, the halt
    // is told, and the next rescan finds the board after it.
    void aFaultAfterTheFirstBoardKeepsItWatched() {
        FakeBus& bus = FakeBus::Install();
        bus.Place(First, TargetId);
        bus.Place(Third, TargetId);
        auto run = NewWatcher();
        const TWatchState& state = run->watcher.State();
        while (state.Boards.empty())
            QVERIFY(run->watcher.DiscoveryStep());
        bus.PrivilegeFaultAt(bus.accesses + 1);
        RunDiscovery(run->watcher);
        QCOMPARE(state.Outcome, TScanOutcome::Found);
        QCOMPARE(state.Boards.size(), 1u);
        QCOMPARE(state.ScanErrors, 1u);
        const QStringList lines = run->NewJournalLines();
        QVERIFY2(lines.contains("<3>Error Halt: EPrivilege: Privileged instruction") &&
                     lines.contains("<6>Watching 1 board(s): 0000:00:03.0."),
                 qPrintable(lines.join('\n')));
        bus.ClearFault();
        run->watcher.Rescan();
        QCOMPARE(state.Boards.size(), 2u);
        QCOMPARE(state.Boards[1].Address, Third);
        QCOMPARE(Verdict(state.Boards[1]), "ok");
    }

    // A rescan that finds a bus without any board, after one without boards: told once.
    void aRescanWithoutBoardsSaysNothingNew() {
        auto run = NewWatcherOnBusFile(QString::fromStdString(SourceFile("buses/no-board.lspci")));
        RunDiscovery(run->watcher);
        QCOMPARE(run->watcher.State().Outcome, TScanOutcome::NotFound);
        run->NewJournalLines();
        run->watcher.Rescan();
        run->watcher.Rescan();
        QVERIFY(run->NewJournalLines().isEmpty());
        QCOMPARE(run->watcher.State().Outcome, TScanOutcome::NotFound);
    }
};

QTEST_MAIN(WatchFleetTest)
#include "WatchFleetTest.moc"
