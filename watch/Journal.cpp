// SPDX-License-Identifier: MIT
#include "Journal.h"

#include <QStringList>

void TJournal::Write(int priority, const QString& text) {
    // Each line gets its own prefix because journald makes an entry of each: "a\n\nb" at 6 becomes
    // "<6>a" and "<6>b".
    const std::string prefix = '<' + std::to_string(priority) + '>';
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out << prefix << line.toStdString() << '\n';
    out.flush();
}
