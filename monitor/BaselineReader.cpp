// SPDX-License-Identifier: MIT
#include "BaselineReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr unsigned BitsPerLine = 32;
constexpr unsigned LineCount = std::tuple_size_v<TConfigSnapshot>;
// Every line ends in CR LF, the last one too.
constexpr std::size_t LineSize = BitsPerLine + 2;
constexpr std::size_t FileSize = LineCount * LineSize;

// A byte as a reader of the message can tell it: 'Y', or 0x0A where it does not print.
std::string Shown(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    char text[8];
    if (code >= 0x20 && code < 0x7F)
        std::snprintf(text, sizeof text, "'%c'", byte);
    else
        std::snprintf(text, sizeof text, "0x%02X", code);
    return text;
}

// Line `line` (1-based), starting at `text`'s front; sets dword line-1 of `saved` and returns the
// rest of the text after its CR LF.
std::string_view ParseLine(std::string_view text, unsigned line, const std::string& fileName,
                           TSavedBaseline& saved) {
    const auto fail = [&](const std::string& reason) {
        throw EBaselineFormat(fileName, line, reason);
    };
    uint32_t value = 0;
    uint32_t watched = 0;
    for (unsigned column = 0; column < BitsPerLine; ++column) {
        if (column == text.size())
            fail("ends after " + std::to_string(column) + " of 32 characters, without CR LF");
        const char c = text[column];
        if (c == '\r' || c == '\n')
            fail("has " + std::to_string(column) + " characters, not 32");
        const uint32_t bit = uint32_t(1) << column;
        if (c == '1')
            value |= bit;
        if (c == '0' || c == '1')
            watched |= bit;
        else if (c != 'X')
            fail("column " + std::to_string(column + 1) + ": " + Shown(c) + " is not X, 0 or 1");
    }
    text.remove_prefix(BitsPerLine);
    if (text.empty())
        fail("does not end in CR LF");
    if (text.front() == '\n')
        fail("ends in LF without CR");
    if (text.front() != '\r')
        fail("is longer than 32 characters");
    if (text.size() < 2 || text[1] != '\n')
        fail("ends in CR without LF");
    saved.baseline[line - 1] = value;
    saved.watchMask[line - 1] = watched;
    return text.substr(2);
}

} // namespace

TSavedBaseline ParseBaselineText(std::string_view text, const std::string& fileName) {
    TSavedBaseline saved;
    for (unsigned line = 1; line <= LineCount; ++line) {
        if (text.empty())
            throw EBaselineFormat(fileName, line,
                                  "missing: the file ends after " + std::to_string(line - 1) +
                                      " lines, 64 are needed");
        text = ParseLine(text, line, fileName, saved);
    }
    if (!text.empty())
        throw EBaselineFormat(fileName, LineCount + 1, "the file goes on after its 64 lines");
    return saved;
}

TSavedBaseline ReadBaselineFile(const std::string& fileName) {
    const auto unreadable = [&](int error) {
        throw EBaselineUnreadable(fileName, std::strerror(error));
    };
    // O_NONBLOCK: a FIFO of that name must not hold the watcher until a writer comes; it is
    // refused below as not a regular file.
    const int fd = open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        unreadable(errno);
    std::string text;
    int error = 0;
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        close(fd);
        throw EBaselineUnreadable(fileName, "not a regular file");
    } else {
        // One byte more than a saved file holds is enough to tell that a file is too long.
        text.resize(FileSize + 1);
        std::size_t got = 0;
        while (got < text.size()) {
            const ssize_t n = TEMP_FAILURE_RETRY(read(fd, &text[got], text.size() - got));
            if (n < 0) {
                error = errno;
                break;
            }
            if (n == 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        text.resize(got);
    }
    close(fd);
    if (error != 0)
        unreadable(error);
    return ParseBaselineText(text, fileName);
}
