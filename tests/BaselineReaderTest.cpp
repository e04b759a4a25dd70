// SPDX-License-Identifier: MIT
// Reading a baseline file back: what Save writes reads back as the same watched bits and values,
// and every other text or file is refused with the file's name, the line and what is wrong.
#include "monitor/BaselineReader.h"
#include "ChildProcess.h"
#include "TempDir.h"
#include "monitor/BaselineText.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Handed to the parser as the file's name. It holds a blank, and the messages must carry it
// unchanged.
const std::string Name = "7A3158C2 Baseline.txt";

// A saved text with some of everything: watched ones and zeros, and dropped bits.
std::string SomeSavedText() {
    TConfigSnapshot baseline{}, mask{};
    for (unsigned i = 0; i < 64; ++i) {
        // Unsigned multiplication wraps at 32 bits: i = 2 gives 0x16E940A46, kept as 0x6E940A46.
        baseline[i] = 0x7A3158C2u * (i + 1);
        // The shift binds tighter than the conditional, so only the second mask is shifted. i = 0
        // gives a fully watched dword, i = 1 gives 0x78787F80, which mixes watched and dropped
        // bits.
        mask[i] = i % 3 == 0 ? 0xFFFFFFFFu : 0xF0F0FF00u >> (i % 8);
    }
    return BaselineText(baseline, mask);
}

// The message a text raises, or "accepted".
std::string Outcome(const std::string& text) {
    // Only EBaselineFormat is turned into text. An exception of another type leaves the function
    // and fails the calling test.
    try {
        ParseBaselineText(text, Name);
        return "accepted";
    } catch (const EBaselineFormat& E) {
        return E.what();
    }
}

// Offset of character `column` (1-based) of line `line` (1-based) in a saved text.
std::size_t At(unsigned line, unsigned column = 1) {
    // A saved line takes 34 characters: 32 for the bits, then CR at column 33 and LF at column 34.
    // At(3, 7) is 2 * 34 + 6 = 74. The result fits only a text whose earlier lines still have
    // their full length, so each change below computes its offset before it edits.
    return (line - 1) * 34 + (column - 1);
}

TEST(BaselineReader, RefusesEveryTextSaveDoesNotWrite) {
    struct Case {
        const char* what;
        std::function<void(std::string&)> change;
        std::string message; // after "<name>: "
    };
    const Case cases[] = {
        {"a letter in place of a bit", [](std::string& t) { t[At(3, 7)] = 'Y'; },
         "line 3: column 7: 'Y' is not X, 0 or 1"},
        {"a lower-case x", [](std::string& t) { t[At(1, 1)] = 'x'; },
         "line 1: column 1: 'x' is not X, 0 or 1"},
        {"a NUL byte", [](std::string& t) { t[At(64, 32)] = '\0'; },
         "line 64: column 32: 0x00 is not X, 0 or 1"},
        {"a blank", [](std::string& t) { t[At(10, 16)] = ' '; },
         "line 10: column 16: ' ' is not X, 0 or 1"},
        {"a short line", [](std::string& t) { t.erase(At(5, 32), 1); },
         "line 5: has 31 characters, not 32"},
        {"an empty line", [](std::string& t) { t.insert(At(2), "\r\n"); },
         "line 2: has 0 characters, not 32"},
        {"a long line", [](std::string& t) { t.insert(At(9, 33), "0"); },
         "line 9: is longer than 32 characters"},
        {"LF without CR", [](std::string& t) { t.erase(At(4, 33), 1); },
         "line 4: ends in LF without CR"},
        {"LF without CR, last line", [](std::string& t) { t.erase(At(64, 33), 1); },
         "line 64: ends in LF without CR"},
        {"CR without LF", [](std::string& t) { t.erase(At(7, 34), 1); },
         "line 7: ends in CR without LF"},
        {"no CR LF after the last line", [](std::string& t) { t.resize(t.size() - 2); },
         "line 64: does not end in CR LF"},
        {"a CR but no LF after the last line", [](std::string& t) { t.pop_back(); },
         "line 64: ends in CR without LF"},
        {"the file ends within a line", [](std::string& t) { t.resize(At(12, 20)); },
         "line 12: ends after 19 of 32 characters, without CR LF"},
        {"fewer lines", [](std::string& t) { t.resize(At(41)); },
         "line 41: missing: the file ends after 40 lines, 64 are needed"},
        {"an empty file", [](std::string& t) { t.clear(); },
         "line 1: missing: the file ends after 0 lines, 64 are needed"},
        {"a line more", [](std::string& t) { t += t.substr(0, 34); },
         "line 65: the file goes on after its 64 lines"},
        {"an empty line at the end", [](std::string& t) { t += "\r\n"; },
         "line 65: the file goes on after its 64 lines"},
        {"a byte-order mark", [](std::string& t) { t.insert(0, "\xEF\xBB\xBF"); },
         "line 1: column 1: 0xEF is not X, 0 or 1"},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh text, because the changes shift offsets and would
        // otherwise add up.
        std::string text = SomeSavedText();
        c.change(text);
        EXPECT_EQ(Outcome(text), Name + ": " + c.message) << c.what;
    }
}

// What the writer writes reads back as the same mask and the same values under it, for a fully
// watched, a fully dropped and a mixed baseline.
TEST(BaselineReader, ReadsBackWhatSaveWrites) {
    // A fixed seed, and a generator whose sequence the C++ standard defines, give the same dwords
    // on every run.
    std::mt19937 random(25);
    for (int round = 0; round < 3; ++round) {
        TConfigSnapshot baseline, mask;
        for (unsigned i = 0; i < 64; ++i) {
            baseline[i] = static_cast<uint32_t>(random());
            // Round 0 watches every bit, round 1 none, and round 2 a random choice. The cast is
            // needed because the generator's result type may be wider than 32 bits.
            mask[i] = round == 0 ? 0xFFFFFFFFu : round == 1 ? 0 : static_cast<uint32_t>(random());
        }
        const std::string text = BaselineText(baseline, mask);
        const TSavedBaseline saved = ParseBaselineText(text, Name);
        for (unsigned i = 0; i < 64; ++i) {
            EXPECT_EQ(saved.watchMask[i], mask[i]) << "round " << round << ", dword " << i;
            // A dropped bit is written as X, so its value is lost in the text and must read back
            // as 0. Comparing with the unmasked baseline would fail wherever a dropped bit was 1.
            EXPECT_EQ(saved.baseline[i], baseline[i] & mask[i])
                << "round " << round << ", dword " << i;
        }
        // Writing the result again must give the same characters, although the dropped bits of
        // saved.baseline may differ from those first written.
        EXPECT_EQ(BaselineText(saved.baseline, saved.watchMask), text) << "round " << round;
    }
}

TEST(BaselineReader, DwordZeroOfTheBoardReadsAsTheSavedExample) {
    std::string text;
    // The leftmost character is bit 0. The first eight, 01000011, read from the lowest bit up,
    // make 11000010, which is 0xC2, the low byte of 0x7A3158C2. A reader that took bit 31 first
    // would get another value here, while the round trip above could miss it if the writer had the
    // same order.
    text += "01000011000110101000110001011110\r\n";
    for (unsigned i = 1; i < 64; ++i)
        text += std::string(32, 'X') + "\r\n";
    const TSavedBaseline saved = ParseBaselineText(text, Name);
    EXPECT_EQ(saved.baseline[0], 0x7A3158C2u);
    EXPECT_EQ(saved.watchMask[0], 0xFFFFFFFFu);
    EXPECT_EQ(saved.watchMask[1], 0u);
}

// The message ReadBaselineFile raises for `path`, by kind, or "read".
std::string FileOutcome(const std::string& path) {
    // The prefix records which of the two exception types arrived, so a test can tell a file that
    // could not be read from one that was read and found malformed.
    try {
        ReadBaselineFile(path);
        return "read";
    } catch (const EBaselineUnreadable& E) {
        return std::string("unreadable: ") + E.what();
    } catch (const EBaselineFormat& E) {
        return std::string("format: ") + E.what();
    }
}

TEST(BaselineReader, FilesThatCannotBeReadAreToldApartFromMalformedOnes) {
    const TempDir folder;
    const std::string good = folder.Write("good.txt", SomeSavedText());
    const std::string longer = folder.Write("longer.txt", SomeSavedText() + std::string(5000, '0'));
    const std::string missing = folder.Path() + "/missing.txt";
    const std::string fifo = folder.Path() + "/fifo.txt";
    // Nothing opens this FIFO for writing, so a plain blocking open for reading would hang the
    // test rather than fail it.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);

    EXPECT_EQ(FileOutcome(good), "read");
    EXPECT_EQ(FileOutcome(longer),
              "format: " + longer + ": line 65: the file goes on after its 64 lines");
    EXPECT_EQ(FileOutcome(missing), "unreadable: " + missing + ": No such file or directory");
    EXPECT_EQ(FileOutcome(folder.Path()), "unreadable: " + folder.Path() + ": not a regular file");
    EXPECT_EQ(FileOutcome(fifo), "unreadable: " + fifo + ": not a regular file");
    // /dev/zero never reports an end of file, so a reader that went on until the end would not
    // return.
    EXPECT_EQ(FileOutcome("/dev/zero"), "unreadable: /dev/zero: not a regular file");
}

TEST(BaselineReader, AFileTheUserMayNotReadIsUnreadable) {
    const TempDir folder;
    // Other users need search permission on the folder to reach the file. With it, the refusal
    // comes from the file's own mode, 0600.
    chmod(folder.Path().c_str(), 0755);
    const std::string secret = folder.Write("secret.txt", SomeSavedText());
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    // Only root can switch to another user, and root itself is not held back by the file's mode,
    // so the check needs both root and a child that runs as nobody.
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to become user nobody";
    EXPECT_EQ(RunInChild(ChildUser::Nobody, [&] { return FileOutcome(secret); }),
              "unreadable: " + secret + ": Permission denied");
}

} // namespace
