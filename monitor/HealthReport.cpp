// SPDX-License-Identifier: MIT
#include "HealthReport.h"

#include "ChangeCauses.h"
#include "pci/FieldChanges.h"
#include "platform/HexText.h"

#include <QDateTime>
#include <QStringList>

namespace {

using std::chrono::duration_cast;
using std::chrono::seconds;

// "1 tick", "2 ticks"; a unit written the same for one and many takes one name.
QString Counted(int64_t count, const char* one, const char* many) {
    return QString::number(count) + QLatin1Char(' ') + QLatin1String(count == 1 ? one : many);
}
QString Counted(int64_t count, const char* unit) {
    return Counted(count, unit, unit);
}

// What the board is compared with: the snapshot and when it was taken, or the baseline file.
QString SnapshotTaken(const THealthReportInput& input) {
    if (input.AgainstBaselineFile)
        return QStringLiteral("the baseline file");
    const auto elapsed = duration_cast<seconds>(input.Now - input.Record.BaselineTakenAt);
    return QStringLiteral("the snapshot taken at ") +
           TimeOfDay(input.Record.BaselineTakenAt, input.Locale) + QStringLiteral(" (") +
           AgoText(elapsed) + QLatin1Char(')');
}

QString MismatchHistory(const THealthReportInput& input) {
    return QStringLiteral("Mismatches first seen at ") +
           TimeOfDay(input.Record.FirstMismatchAt, input.Locale) +
           QStringLiteral(", last seen at ") +
           TimeOfDay(input.Record.LatestMismatchAt, input.Locale) + QStringLiteral("; ") +
           Counted(input.Record.MismatchTicks, "tick", "ticks") + QStringLiteral(" mismatched.");
}

QString BoardLine(const THealthReportInput& input) {
    return QStringLiteral("Quarnel at bus ") + IntToHex(BusOf(input.Address), 2) +
           QStringLiteral(", device ") + IntToHex(DeviceOf(input.Address), 2) +
           QStringLiteral(", function ") + IntToHex(FunctionOf(input.Address), 1) +
           QStringLiteral("; last read at ") + TimeOfDay(input.Record.LastReadAt, input.Locale) +
           QLatin1Char('.');
}

// One column of the table: `cell` padded to the column's width and the gap after it. The
// register's name comes after four such columns.
constexpr int CellWidth = 10;
constexpr int RegisterColumn = 4 * CellWidth;

QString Cell(const QString& cell) {
    return cell.leftJustified(CellWidth, QLatin1Char(' '));
}

// A table row: an offset ("3Ch") in the first column, and a register name after the others.
bool IsTableRow(const QString& line) {
    return line.size() > RegisterColumn && line.at(2) == QLatin1Char('h') &&
           line.at(RegisterColumn - 1) == QLatin1Char(' ');
}

// `line` in pieces of at most `columns` characters, broken at spaces; the pieces after the first
// start `indent` spaces in.
QStringList WrappedLine(const QString& line, int columns, int indent) {
    QStringList pieces;
    QString rest = line;
    QString lead;
    while (lead.size() + rest.size() > columns) {
        const qsizetype room = columns - lead.size();
        // The last space that ends a piece within the room, past the lead's own text.
        qsizetype cut = rest.lastIndexOf(QLatin1Char(' '), room);
        const qsizetype keep = pieces.isEmpty() ? std::min<qsizetype>(indent, room) : 0;
        if (cut <= keep)
            cut = room;
        pieces << lead + rest.left(cut).trimmed();
        rest = rest.mid(cut);
        while (rest.startsWith(QLatin1Char(' ')))
            rest.remove(0, 1);
        lead = QString(indent, QLatin1Char(' '));
    }
    pieces << lead + rest;
    return pieces;
}

QStringList ChangeTable(const std::vector<TDwordChange>& changes, const TConfigLayout& layout) {
    QStringList rows{Cell(QStringLiteral("Offset")) + Cell(QStringLiteral("Snapshot")) +
                     Cell(QStringLiteral("Now")) + Cell(QStringLiteral("Changed")) +
                     QStringLiteral("Register")};
    for (const TDwordChange& change : changes)
        rows << Cell(IntToHex(change.Offset, 2) + QLatin1Char('h')) +
                    Cell(IntToHex(change.Snapshot, 8)) + Cell(IntToHex(change.Now, 8)) +
                    Cell(IntToHex(change.Changed, 8)) +
                    ChangeDescription(layout, change.Offset, change.Snapshot, change.Now,
                                      change.Changed);
    return rows;
}

} // namespace

std::vector<TDwordChange> ChangedDwords(const TConfigSnapshot& read,
                                        const TConfigSnapshot& baseline,
                                        const TConfigSnapshot& watchMask) {
    std::vector<TDwordChange> changes;
    for (unsigned i = 0; i < read.size(); ++i) {
        if (const uint32_t changed = (read[i] ^ baseline[i]) & watchMask[i])
            changes.push_back({4 * i, baseline[i], read[i], changed});
    }
    return changes;
}

QString HealthReportText(const THealthReportInput& input) {
    const THealthRecord& record = input.Record;
    if (record.LastReadAt == NotYet)
        return {};
    const auto changes = ChangedDwords(record.LastRead, input.Baseline, input.WatchMask);
    QStringList lines;
    if (!changes.empty()) {
        // The registers are where the snapshot's capability list puts them: a read that fails
        // has no list of its own to go by.
        const TConfigLayout layout = ConfigLayoutOf(input.Baseline);
        const QStringList causes =
            ChangeCauses(layout, input.Baseline, record.LastRead, input.WatchMask);
        lines << QStringLiteral("Mismatch: ") +
                     (causes.isEmpty() ? QString()
                                       : causes.join(QStringLiteral("; ")) + QStringLiteral("; ")) +
                     Counted(int64_t(changes.size()), "watched dword differs",
                             "watched dwords differ") +
                     QStringLiteral(" from ") + SnapshotTaken(input) + QLatin1Char('.')
              << MismatchHistory(input) << BoardLine(input);
        if (IsBroken(layout.Walk))
            lines << QStringLiteral("In the snapshot, ") + WalkProblem(layout.Walk) +
                         QStringLiteral("; what lies past it reads as device-specific.");
        lines << QString() << ChangeTable(changes, layout);
    } else if (record.MismatchTicks > 0) {
        lines << QStringLiteral("Back To OK: the board matches ") + SnapshotTaken(input) +
                     QStringLiteral(" again.")
              << MismatchHistory(input) << BoardLine(input);
    } else {
        lines << QStringLiteral("OK: the board matches ") + SnapshotTaken(input) + QLatin1Char('.')
              << BoardLine(input);
    }
    return lines.join(QLatin1Char('\n'));
}

QString WrappedReport(const QString& report, int columns) {
    columns = std::max(columns, 1);
    QStringList lines;
    for (const QString& line : report.split(QLatin1Char('\n'))) {
        // Under its register column while a name of some length still fits there.
        const bool underRegister = IsTableRow(line) && columns >= RegisterColumn + 16;
        lines << WrappedLine(line, columns, underRegister ? RegisterColumn : 0);
    }
    return lines.join(QLatin1Char('\n'));
}

QString TimeOfDay(THealthTime moment, const QLocale& locale) {
    const auto ms = duration_cast<std::chrono::milliseconds>(moment.time_since_epoch()).count();
    // The long format, because the short one drops the seconds in most locales (en_US "h:mm AP",
    // de_DE "HH:mm") and ticks are a second apart; it also names the time zone, which a pasted
    // report needs. Given a date and time, not a bare time, so that the zone is the moment's.
    return locale.toString(QDateTime::fromMSecsSinceEpoch(ms),
                           locale.timeFormat(QLocale::LongFormat));
}

QString AgoText(seconds elapsed) {
    const int64_t s = std::max<int64_t>(elapsed.count(), 0);
    QString text;
    if (s < 1)
        return QStringLiteral("just now");
    if (s < 60)
        text = Counted(s, "s");
    else if (s < 3600)
        text = Counted(s / 60, "min") + QLatin1Char(' ') + Counted(s % 60, "s");
    else if (s < 86400)
        text = Counted(s / 3600, "h") + QLatin1Char(' ') + Counted(s / 60 % 60, "min");
    else
        text = Counted(s / 86400, "d") + QLatin1Char(' ') + Counted(s / 3600 % 24, "h");
    return text + QStringLiteral(" ago");
}
