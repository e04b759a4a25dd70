// SPDX-License-Identifier: MIT
// Plain arithmetic and texts of the platform layer: font sizes, error box texts, class names.
#include "VeldroErrors.h"
#include "platform/DefaultErrorHandler.h"
#include "platform/ExceptionName.h"
#include "ui/SystemMessageFont.h"

#include <gtest/gtest.h>

namespace {

// One row of the font table: the inputs, then the expected results. The rows fit a two-step
// conversion: height to points at 96 per inch, then points to pixels at the screen's own
// resolution.
struct FontCase {
    // No value stands for missing metrics, which must give a different fallback face than metrics
    // with an empty face name.
    std::optional<TMessageFontMetrics> metrics;
    int screenPpi;
    QString face;
    int windowPixels;
    int controlPixels;
};

TEST(MessageFontSizes, EveryListedCase) {
    const QString face = QStringLiteral("Segoe UI");
    // A height of -15 at 120 ppi shows both steps: 15 * 72 / 96 = 11.25 gives 11, then 11 * 120 /
    // 72 = 18.33 gives 18.
    const FontCase cases[] = {
        {TMessageFontMetrics{-12, face}, 96, face, 9, 12},
        {TMessageFontMetrics{-16, face}, 96, face, 12, 16},
        {TMessageFontMetrics{-14, face}, 96, face, 10, 13}, // 10.5 goes to the even neighbour
        {TMessageFontMetrics{-11, face}, 96, face, 8, 11},
        {TMessageFontMetrics{-13, face}, 96, face, 10, 13},
        {TMessageFontMetrics{-15, face}, 120, face, 11, 18},
        {TMessageFontMetrics{-18, face}, 96, face, 14, 19}, // 13.5 goes up to 14
        {TMessageFontMetrics{-12, QString()}, 96, QStringLiteral("MS Sans Serif"), 9, 12},
        {std::nullopt, 96, QStringLiteral("Tahoma"), 8, 11},
        {std::nullopt, 120, QStringLiteral("Tahoma"), 8, 13},
    };
    for (const FontCase& c : cases) {
        const TMessageFontSizes sizes =
            MessageFontSizes(c.metrics, QStringLiteral("MS Sans Serif"), 11, 96, c.screenPpi);
        // Used only to label failures; 0 marks a row without metrics.
        const int height = c.metrics ? c.metrics->lfHeight : 0;
        EXPECT_EQ(sizes.face, c.face) << height;
        EXPECT_EQ(sizes.windowPixels, c.windowPixels) << height << " at " << c.screenPpi;
        EXPECT_EQ(sizes.controlPixels, c.controlPixels) << height << " at " << c.screenPpi;
    }
}

// The directory goes first, so the dot in "/a.b/" cuts nothing. The first letter keeps its case
// and the rest become lower case.
TEST(ErrorBox, TitleIsTheProgramNameUpToTheFirstDot) {
    EXPECT_EQ(ErrorBoxTitle(QStringLiteral("/usr/bin/morvane")), QStringLiteral("morvane"));
    EXPECT_EQ(ErrorBoxTitle(QStringLiteral("/opt/x/MORVANE.BIN.old")), QStringLiteral("Morvane"));
    EXPECT_EQ(ErrorBoxTitle(QStringLiteral("/a.b/Test_Prog")), QStringLiteral("Test_prog"));
}

// Only the last character decides: '!' and ')' sort below '.', digits and letters above it. An
// empty text stays empty.
TEST(ErrorBox, TextGetsAPeriodAfterCharactersAboveIt) {
    const std::pair<const char*, const char*> cases[] = {
        {"Privileged instruction", "Privileged instruction."},
        {"Stream write error", "Stream write error."},
        {"Cannot create file 7A3158C2 Baseline.txt", "Cannot create file 7A3158C2 Baseline.txt."},
        {"Done.", "Done."},
        {"Stop!", "Stop!"},
        {"(in brackets)", "(in brackets)"},
        {"code 42", "code 42."},
        {"dash-", "dash-"}, // '-' is below '.'
        {"slash/", "slash/."},
        {"", ""},
    };
    for (const auto& [message, shown] : cases)
        EXPECT_EQ(ErrorBoxText(QString::fromUtf8(message)), QString::fromUtf8(shown)) << message;
    // The whole character has to be compared: the low byte of U+2026 is 0x26, below '.' (0x2E),
    // and would lose the period.
    EXPECT_EQ(ErrorBoxText(QStringLiteral("Steady…")),
              QStringLiteral("Steady….")); // U+2026 is above '.'
}

namespace inner {
// Gives the name test a class inside nested namespaces, whose qualifiers must not appear in the
// result.
class ENamespaced : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
} // namespace inner

TEST(ExceptionClassName, AsAPersonReadsIt) {
    EXPECT_EQ(ExceptionClassName(EPrivilege("x")), QStringLiteral("EPrivilege"));
    EXPECT_EQ(ExceptionClassName(inner::ENamespaced("x")), QStringLiteral("ENamespaced"));
    EXPECT_EQ(ExceptionClassName(std::out_of_range("x")), QStringLiteral("out_of_range"));
    // Caught by reference to the base, so the name has to come from the object's dynamic type, not
    // from the declared std::exception.
    try {
        throw EBusFileError("x");
    } catch (const std::exception& caught) {
        EXPECT_EQ(ExceptionClassName(caught), QStringLiteral("EBusFileError"));
    }
}

} // namespace
