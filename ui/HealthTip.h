// SPDX-License-Identifier: MIT
// The Health label tells, on hover, what changed and since when; Ctrl+C copies the same text and
// F1 has a screen reader speak it.
#pragma once

#include <QFont>
#include <QString>

class TMainForm;

// What changed and since when, as the tooltip shows it now; empty before the first tick.
QString CurrentHealthReport();

// What the report commands say: Ctrl+C's confirmation, and either command's before the first
// tick, when there is no report.
QString ReportCopiedText();
QString NoReportText();

// The tooltip's last line when the report is taller than the screen: `count` lines left out.
QString MoreLinesText(qsizetype count);

// `text` as tooltip rich text in `fixedFont` (its family as the font database matched it, and its
// size), every line and space kept.
QString FixedWidthHtml(const QString& text, const QFont& fixedFont);

// What the window tells assistive technology of the report commands.
QString ReportKeysText();

// Hooks the tooltip into the window's Health label and the report commands into the window.
void InstallHealthTip(TMainForm& form);
