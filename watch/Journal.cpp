// SPDX-License-Identifier: MIT
#include "Journal.h"

#include <QStringList>

#include <cerrno>
#include <climits>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString HexEscape(QChar c) {
    return QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
}

// Writes the start of `line` to `fd`, as far as it goes without waiting; the bytes written. A
// pipe that polls writable takes PIPE_BUF bytes at once; a socket is told not to wait.
std::size_t WriteWithoutWaiting(int fd, bool socket, std::string_view line) {
    line = line.substr(0, PIPE_BUF);
    pollfd ready{.fd = fd, .events = POLLOUT, .revents = 0};
    if (TEMP_FAILURE_RETRY(poll(&ready, 1, 0)) != 1 || (ready.revents & POLLOUT) == 0)
        return 0;
    const ssize_t written =
        socket ? TEMP_FAILURE_RETRY(send(fd, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL))
               : TEMP_FAILURE_RETRY(write(fd, line.data(), line.size()));
    return written > 0 ? static_cast<std::size_t>(written) : 0;
}

} // namespace

TJournal::TJournal(std::ostream& out)
    : take([&out](std::string_view line) {
          out << line;
          out.flush();
          return true;
      }) {}

TJournal::TJournal(int fd) {
    struct stat status {};
    const bool socket = fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode);
    // After a line written in part, the next begins on a line of its own.
    take = [fd, socket, broken = false](std::string_view line) mutable {
        if (broken) {
            if (WriteWithoutWaiting(fd, socket, "\n") == 0)
                return false;
            broken = false;
        }
        const std::size_t written = WriteWithoutWaiting(fd, socket, line);
        broken = written > 0 && written < line.size();
        return written == line.size();
    };
}

void TJournal::Write(int priority, const QString& text) {
    const QString prefix = QLatin1Char('<') + QString::number(priority) + QLatin1Char('>');
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        QString entry = prefix;
        for (const QChar c : line)
            entry += c.category() == QChar::Other_Control ? HexEscape(c) : QString(c);
        if (!take((entry + QLatin1Char('\n')).toStdString()))
            ++dropped;
    }
}

QString OneLine(const QString& text) {
    QString line;
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            line += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            line += HexEscape(c);
        else
            line += c;
    }
    return line;
}

QString OneLine(std::string_view text) {
    return OneLine(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}
