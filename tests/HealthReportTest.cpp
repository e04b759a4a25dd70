// SPDX-License-Identifier: MIT
// The health report's text, built from a record with fixed moments: register names, the
// differing dwords under the watch mask, durations, times of day and the three verdicts.
#include "monitor/HealthReport.h"
#include "ui/HealthTip.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QTextDocument>

#include <gtest/gtest.h>

namespace {

using std::chrono::seconds;

// 15 December 2026 at h:m:s, local time.
QDateTime Local(int h, int m, int s) {
    return QDateTime(QDate(2026, 12, 15), QTime(h, m, s));
}
// Goes through milliseconds since the epoch, so a time given in the machine's own zone becomes an
// absolute moment. The expected texts below are built from the same Local() call and so hold in
// whatever zone the test runs.
THealthTime At(int h, int m, int s) {
    return THealthTime(std::chrono::milliseconds(Local(h, m, s).toMSecsSinceEpoch()));
}
// How the C locale writes that time of day: 24 hours, seconds, the time zone.
QString CTime(int h, int m, int s) {
    // The zone is asked of the full date and time, since a bare QTime has none and the
    // abbreviation can change with daylight saving.
    return QTime(h, m, s).toString(QStringLiteral("HH:mm:ss ")) +
           Local(h, m, s).timeZoneAbbreviation();
}

TEST(ChangedDwords, EveryWatchedDifferenceInOffsetOrder) {
    TConfigSnapshot baseline{}, read{}, mask;
    mask.fill(0xFFFFFFFFu);
    // Each dword repeats one hex digit eight times: dword 1 is 11111111h, dword 17 the same again,
    // dword 63 FFFFFFFFh. Read and baseline start equal, so the differences come only from the
    // edits below.
    for (unsigned i = 0; i < 64; ++i)
        baseline[i] = read[i] = 0x11111111u * (i % 16);
    // 11111111h ^ 00080007h gives 11191116h. The mask drops the low three bits, which leaves
    // 00080000h as the watched change.
    read[1] ^= 0x00080007u; // two bit groups; one of them unwatched
    mask[1] = ~0x00000007u;
    read[20] ^= 0x0000F000u; // unwatched whole
    mask[20] = ~0x0000F000u;
    read[17] = 0x0000000Bu;  // past the header
    read[63] ^= 0x80000000u; // the last bit of the last dword
    const auto changes = ChangedDwords(read, baseline, mask);
    // An assertion that ends the test, because the lines below index the result and would read
    // past its end if entries were lacking.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].Offset, 0x04u);
    EXPECT_EQ(changes[0].Snapshot, 0x11111111u);
    // Now is the value as read, with its unwatched bits still in it; the mask is applied to
    // Changed alone.
    EXPECT_EQ(changes[0].Now, 0x11191116u);
    EXPECT_EQ(changes[0].Changed, 0x00080000u);
    // Offsets are in bytes, four to a dword: 17 * 4 = 68 = 44h, and 63 * 4 = 252 = FCh.
    EXPECT_EQ(changes[1].Offset, 0x44u);
    EXPECT_EQ(changes[1].Changed, 0x1111111Au);
    EXPECT_EQ(changes[2].Offset, 0xFCu);
    EXPECT_EQ(changes[2].Snapshot, 0xFFFFFFFFu);
    EXPECT_EQ(changes[2].Now, 0x7FFFFFFFu);
    EXPECT_EQ(changes[2].Changed, 0x80000000u);
}

TEST(AgoText, WholeSecondsInTwoUnits) {
    // The cases sit on both sides of each change of unit. What is smaller than the second unit is
    // cut off, not rounded: 86399 s is 23 h 59 min 59 s and reads as 23 h 59 min.
    const std::pair<long, const char*> cases[] = {
        {-3, "just now"}, // the clock was set back
        {0, "just now"},
        {1, "1 s ago"},
        {59, "59 s ago"},
        {60, "1 min 0 s ago"},
        {3599, "59 min 59 s ago"},
        {3600, "1 h 0 min ago"},
        {86399, "23 h 59 min ago"},
        {86400, "1 d 0 h ago"},
        {90061, "1 d 1 h ago"},
    };
    for (const auto& [elapsed, text] : cases)
        EXPECT_EQ(AgoText(seconds(elapsed)), QString::fromLatin1(text)) << elapsed;
}

TEST(TimeOfDay, TheLocalesLongTimeFormatWithSeconds) {
    // An hour past noon tells the 24-hour form from the 12-hour one, and a one-digit minute and
    // second show whether they are padded with zeros.
    const THealthTime moment = At(21, 5, 9);
    const QString zone = Local(21, 5, 9).timeZoneAbbreviation();
    EXPECT_EQ(TimeOfDay(moment, QLocale::c()), QStringLiteral("21:05:09 ") + zone);
    EXPECT_EQ(TimeOfDay(moment, QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("21:05:09 ") + zone);
    const QString american = TimeOfDay(moment, QLocale(QLocale::English, QLocale::UnitedStates));
    // Only the two parts are checked, as the kind of space between the time and PM varies with
    // Qt's locale data.
    EXPECT_TRUE(american.startsWith(QStringLiteral("9:05:09"))) << qPrintable(american);
    EXPECT_TRUE(american.contains(QStringLiteral("PM"))) << qPrintable(american);
}

TEST(FixedWidthHtml, KeepsEveryCharacterLineAndSpace) {
    // QGuiApplication keeps a reference to argc, so the variable has to outlive it; declared
    // first, it is destroyed last.
    int argc = 0;
    QGuiApplication application(argc, nullptr); // a rich-text document needs fonts
    // Holds what HTML would otherwise swallow or interpret: markup characters, quotes, leading and
    // doubled spaces, and an empty line.
    const QString text = QStringLiteral("a <b> & \"c\"\n  two  spaces\n\nend");
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    // A fractional size shows that the style carries the point size without rounding it to a whole
    // number.
    mono.setPointSizeF(13.5);
    const QString html = FixedWidthHtml(text, mono);
    EXPECT_TRUE(html.contains(QStringLiteral("font-family: 'DejaVu Sans Mono'; font-size: 13.5pt")))
        << qPrintable(html);
    QTextDocument document;
    document.setHtml(html);
    // toPlainText() gives non-breaking spaces back as ordinary ones, so this holds whichever way
    // the HTML preserves the spaces.
    EXPECT_EQ(document.toPlainText(), text);
}

// Lines longer than the columns break at spaces; a table row goes on under its register column
// while that leaves room for a name, and a word longer than a line breaks where the line ends.
TEST(WrappedReport, BreaksLongLinesAtSpaces) {
    // The register column starts at 40 and the names take 50 more, 90 in all. At 64 columns 24 are
    // left for names: "Interrupt Pin / Min_Gnt" takes 23, so the next slash moves down. At 40 none
    // are left, so the names go on from the left edge, where "Interrupt Line / Interrupt Pin /
    // Min_Gnt" fills the line exactly.
    const QString row = QStringLiteral("3Ch       0000010B  0000010A  00000001  Interrupt Line / "
                                       "Interrupt Pin / Min_Gnt / Max_Lat");
    const QString pad(40, QLatin1Char(' '));
    const struct {
        QString text;
        int columns;
        QStringList lines;
    } cases[] = {
        {row, 100, {row}},
        {row,
         64,
         {QStringLiteral("3Ch       0000010B  0000010A  00000001  Interrupt Line /"),
          pad + QStringLiteral("Interrupt Pin / Min_Gnt"), pad + QStringLiteral("/ Max_Lat")}},
        {row,
         40,
         {QStringLiteral("3Ch       0000010B  0000010A  00000001"),
          QStringLiteral("Interrupt Line / Interrupt Pin / Min_Gnt"), QStringLiteral("/ Max_Lat")}},
        {QStringLiteral("OK: the board matches the snapshot.\nQuarnel at bus 00."),
         20,
         {QStringLiteral("OK: the board"), QStringLiteral("matches the"),
          QStringLiteral("snapshot."), QStringLiteral("Quarnel at bus 00.")}},
        {QStringLiteral("abcdefghij"),
         4,
         {QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij")}},
    };
    for (const auto& c : cases) {
        const QString wrapped = WrappedReport(c.text, c.columns);
        EXPECT_EQ(wrapped.toStdString(), c.lines.join(QLatin1Char('\n')).toStdString())
            << c.columns;
        for (const QString& line : wrapped.split(QLatin1Char('\n')))
            EXPECT_LE(line.size(), c.columns) << qPrintable(line);
    }
}

// A board at 00:03.0 (address 0x0018) whose snapshot was taken at 09:31:07.
class HealthReport : public ::testing::Test {
  protected:
    THealthRecord record;
    TConfigSnapshot baseline{}, mask{};

    void SetUp() override {
        // Each byte of dword i holds i, so dword 19 is 13131313h, a value that turns up again in a
        // row expected below.
        for (unsigned i = 0; i < 64; ++i)
            baseline[i] = 0x01010101u * i;
        // The low half is the Command register with I/O, memory and bus master on. The high half,
        // 0210h, has the Status bit that announces a capability list, so the pointer in dword 13
        // counts.
        baseline[1] = 0x02100007u;
        baseline[13] = 0x00000000u; // Capabilities Pointer: an empty list
        baseline[17] = 0x00000008u;
        mask.fill(0xFFFFFFFFu);
        record.BaselineTakenAt = At(9, 31, 7);
        // A copy, made once: a test that edits baseline afterwards has to bring LastRead into line
        // itself, or the edited dwords count as differences.
        record.LastRead = baseline;
    }
    QString Text(THealthTime now) const {
        return HealthReportText({record, baseline, mask, 0x0018, now, QLocale::c()});
    }
    // Stands in for one timer tick, but records only moments and counts. It compares nothing, so
    // the caller must pass a mismatch flag that agrees with what it put in LastRead.
    void Read(int h, int m, int s, bool mismatch) {
        record.LastReadAt = At(h, m, s);
        if (mismatch) {
            // The old count is tested, so only the first mismatch sets FirstMismatchAt. Mismatches
            // at 9:31:09, :10 and :11 leave first at :09, latest at :11 and a count of 3, and a
            // matching read keeps all three.
            if (record.MismatchTicks++ == 0)
                record.FirstMismatchAt = record.LastReadAt;
            record.LatestMismatchAt = record.LastReadAt;
        }
    }
};

TEST_F(HealthReport, NothingBeforeTheFirstRead) {
    // The snapshot's moment and contents are already set here; what is still lacking is a
    // LastReadAt.
    EXPECT_EQ(Text(At(9, 31, 8)), QString());
}

TEST_F(HealthReport, OkNamesTheSnapshotsTimeAndTheBoard) {
    Read(9, 33, 11, false);
    // The age runs up to Now, not to the last read: 9:33:12 less 9:31:07 is 2 min 5 s.
    EXPECT_EQ(Text(At(9, 33, 12)),
              QStringLiteral("OK: the board matches the snapshot taken at ") + CTime(9, 31, 7) +
                  QStringLiteral(" (2 min 5 s ago).\n"
                                 "Quarnel at bus 00, device 03, function 0; last read at ") +
                  CTime(9, 33, 11) + QLatin1Char('.'));
}

TEST_F(HealthReport, MismatchListsEveryDifferingWatchedDword) {
    Read(9, 31, 8, false);
    record.LastRead[1] = 0x02100000u;
    // 08h ^ 0Bh is 03h. With the capability pointer at 0 nothing claims offset 44h, hence the
    // device-specific row.
    record.LastRead[17] = 0x0000000Bu;
    record.LastRead[40] ^= 0x00F00000u; // unwatched below
    mask[40] = 0xFF0FFFFFu;
    Read(9, 31, 9, true);
    Read(9, 31, 10, true);
    EXPECT_EQ(Text(At(9, 31, 10)),
              QStringLiteral("Mismatch: 2 watched dwords differ from the snapshot taken at ") +
                  CTime(9, 31, 7) + QStringLiteral(" (3 s ago).\nMismatches first seen at ") +
                  CTime(9, 31, 9) + QStringLiteral(", last seen at ") + CTime(9, 31, 10) +
                  QStringLiteral("; 2 ticks mismatched.\n"
                                 "Quarnel at bus 00, device 03, function 0; last read at ") +
                  CTime(9, 31, 10) +
                  QStringLiteral(".\n"
                                 "\n"
                                 "Offset    Snapshot  Now       Changed   Register\n"
                                 "04h       02100007  02100000  00000007  Command: I/O Space "
                                 "on → off, Memory Space on → off, Bus Master on → off\n"
                                 "44h       00000008  0000000B  00000003  device-specific"));
}

TEST_F(HealthReport, OneDwordOneTick) {
    // Both sides are set, since dword 15 would otherwise hold 0F0F0F0Fh. Only the low byte, the
    // Interrupt Line, differs: 0Bh against 0Ah.
    record.LastRead[15] = 0x0000010Au;
    baseline[15] = 0x0000010Bu;
    Read(9, 31, 8, true);
    const QStringList lines = Text(At(9, 31, 8)).split(QLatin1Char('\n'));
    // The verdict, the history, the board, an empty line, the table head and one row.
    ASSERT_EQ(lines.size(), 6);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral(
        "Mismatch: interrupts were reconfigured (Interrupt Line 0Bh → 0Ah); 1 watched dword "
        "differs from ")));
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("; 1 tick mismatched.")));
    EXPECT_EQ(lines[5],
              QStringLiteral("3Ch       0000010B  0000010A  00000001  Interrupt Line: 0Bh → 0Ah"));
}

// A broken list in the snapshot is told once, under the board's line, and the registers past
// the break read as device-specific.
TEST_F(HealthReport, ABrokenCapabilityListIsToldOnce) {
    baseline[13] = 0x00000040u;
    // The low byte is the capability's ID and the next one its pointer: 01h at 40h leads to 48h,
    // whose own pointer, in byte 49h, is 48h again.
    baseline[16] = 0x00004801u; // Power Management, its Next pointing at a capability that
    baseline[18] = 0x00004809u; // points back to itself
    // Has to follow the baseline edits, so that only the two dwords changed next differ.
    record.LastRead = baseline;
    record.LastRead[17] = 0x00000003u;
    record.LastRead[19] = 0x00000001u;
    Read(9, 31, 8, true);
    const QStringList lines = Text(At(9, 31, 8)).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(lines[3], QStringLiteral("In the snapshot, the capability list breaks at 49h: its "
                                       "pointer 48h loops back to a capability already listed; "
                                       "what lies past it reads as device-specific."));
    // The capability at 40h comes before the break, so its registers keep their names. 08h to 03h
    // sets both PowerState bits and clears bit 3, No_Soft_Reset.
    EXPECT_EQ(lines[6],
              QStringLiteral("44h       00000008  00000003  0000000B  Power Management "
                             "(40h) PMCSR: PowerState D0 → D3hot, No_Soft_Reset on → off"));
    EXPECT_EQ(lines[7], QStringLiteral("4Ch       13131313  00000001  13131312  device-specific"));
    EXPECT_TRUE(
        lines[0].startsWith(QStringLiteral("Mismatch: the power state changed (D0 → D3hot); "
                                           "2 watched dwords differ")));
}

TEST_F(HealthReport, BackToOkTellsWhenTheMismatchesWereSeen) {
    Read(9, 31, 9, true);
    Read(9, 31, 10, true);
    Read(9, 31, 11, true);
    Read(10, 2, 0, false);
    EXPECT_EQ(Text(At(10, 2, 0)),
              QStringLiteral("Back To OK: the board matches the snapshot taken at ") +
                  CTime(9, 31, 7) + QStringLiteral(" (30 min 53 s ago) again.\n") +
                  QStringLiteral("Mismatches first seen at ") + CTime(9, 31, 9) +
                  QStringLiteral(", last seen at ") + CTime(9, 31, 11) +
                  QStringLiteral("; 3 ticks mismatched.\n"
                                 "Quarnel at bus 00, device 03, function 0; last read at ") +
                  CTime(10, 2, 0) + QLatin1Char('.'));
}

// Against a saved baseline file, each verdict names the file, not a snapshot and its time: the
// file was saved on another day, maybe from another board.
TEST_F(HealthReport, ABaselineFileIsNamedAsWhatTheBoardIsComparedWith) {
    struct {
        bool mismatchNow;
        int earlierMismatches;
        const char* lead;
    } const cases[] = {
        {false, 0, "OK: the board matches the baseline file.\n"},
        {true, 0, "Mismatch: 1 watched dword differs from the baseline file.\n"},
        {false, 2, "Back To OK: the board matches the baseline file again.\n"},
    };
    for (const auto& c : cases) {
        // Clears the counts and moments of the case before; without this its mismatches would turn
        // a plain OK into Back To OK.
        record = {};
        // The moment is set although no verdict may show it, so the wording is seen to follow from
        // AgainstBaselineFile and not from a missing time.
        record.BaselineTakenAt = At(9, 31, 7);
        record.LastRead = baseline;
        for (int i = 0; i < c.earlierMismatches; ++i)
            Read(9, 31, 8 + i, true);
        if (c.mismatchNow)
            record.LastRead[17] = 0x00000009u;
        Read(9, 32, 0, c.mismatchNow);
        const QString text = HealthReportText({.Record = record,
                                               .Baseline = baseline,
                                               .WatchMask = mask,
                                               .Address = 0x0018,
                                               .Now = At(9, 32, 0),
                                               .Locale = QLocale::c(),
                                               .AgainstBaselineFile = true});
        EXPECT_TRUE(text.startsWith(QLatin1String(c.lead))) << qPrintable(text);
        EXPECT_FALSE(text.contains(QLatin1String("snapshot taken"))) << qPrintable(text);
    }
}

TEST_F(HealthReport, DifferencesOnlyInUnwatchedBitsAreOk) {
    record.LastRead[1] ^= 0x00080000u;
    mask[1] = ~0x00080000u;
    // The flag is false because the one differing bit is masked out, so under the mask this read
    // matches.
    Read(9, 31, 8, false);
    EXPECT_TRUE(Text(At(9, 31, 8)).startsWith(QStringLiteral("OK: ")));
}

TEST_F(HealthReport, TheBoardsAddressInHex) {
    Read(9, 31, 8, false);
    // The highest address: the upper byte is the bus, FFh, the next five bits the device, 1Fh, and
    // the last three the function, 7.
    const QString text =
        HealthReportText({record, baseline, mask, 0xFFFF, At(9, 31, 8), QLocale::c()});
    EXPECT_TRUE(text.contains(QStringLiteral("Quarnel at bus FF, device 1F, function 7;")));
}

} // namespace
