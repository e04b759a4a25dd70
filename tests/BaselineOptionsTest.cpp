// SPDX-License-Identifier: MIT
// morvane-watch's baseline options on the command line: what each form comes to, and which
// combinations are refused.
#include "WatchCommandLine.h"

#include <gtest/gtest.h>

namespace {

// One row of the table that the parameterised test runs: the arguments go through
// ParseCommandLine, and error picks the branch that checks the result. When error is not empty,
// the three fields after it are never compared, so refused rows leave them at their defaults.
struct BaselineCase {
    const char* name;
    std::vector<std::string> arguments;
    std::string error;        // empty: accepted
    std::string baseline;     // when accepted
    std::string saveBaseline; // when accepted
    // A row that leaves this out expects the default, so "Save" also checks that the time stays
    // put when --learn is absent. "LearnFirst" has to spell out 0, because zero is an accepted
    // time and not a sign for "not given".
    int learnSeconds = DefaultLearnSeconds;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BaselineCase. Without it, a failure would show the row as raw bytes.
void PrintTo(const BaselineCase& c, std::ostream* out) {
    *out << c.name;
}

// 0 and 86400 are accepted while -1 and 86401 are refused, which pins both ends of the range.
const BaselineCase Cases[] = {
    {"Baseline", {"--baseline", "/etc/b.txt"}, {}, "/etc/b.txt", {}},
    {"BaselineJoined", {"--baseline=/etc/b.txt"}, {}, "/etc/b.txt", {}},
    {"Save", {"--save-baseline", "b.txt"}, {}, {}, "b.txt"},
    {"SaveLearning", {"--save-baseline=b.txt", "--learn", "5"}, {}, {}, "b.txt", 5},
    {"LearnFirst", {"--learn=0", "--save-baseline", "b.txt"}, {}, {}, "b.txt", 0},
    {"LearnADay", {"--save-baseline", "b", "--learn", "86400"}, {}, {}, "b", 86400},
    {"BaselineMissingFile", {"--baseline"}, "option '--baseline' needs a FILE", {}, {}},
    {"SaveEmpty", {"--save-baseline="}, "option '--save-baseline' needs a FILE", {}, {}},
    {"Both",
     {"--baseline", "a", "--save-baseline", "b"},
     "--baseline and --save-baseline do different things; give one of them",
     {},
     {}},
    {"LearnAlone",
     {"--learn", "5"},
     "--learn is the learning time of --save-baseline; give that too",
     {},
     {}},
    {"LearnWithBaseline",
     {"--baseline", "a", "--learn", "5"},
     "--learn is the learning time of --save-baseline; give that too",
     {},
     {}},
    {"LearnTooLong",
     {"--save-baseline", "b", "--learn", "86401"},
     "--learn takes whole seconds from 0 to 86400, not '86401'",
     {},
     {}},
    {"LearnNegative",
     {"--save-baseline", "b", "--learn=-1"},
     "--learn takes whole seconds from 0 to 86400, not '-1'",
     {},
     {}},
    {"LearnFraction",
     {"--save-baseline", "b", "--learn", "1.5"},
     "--learn takes whole seconds from 0 to 86400, not '1.5'",
     {},
     {}},
    {"LearnHuge",
     {"--save-baseline", "b", "--learn", "99999999999999999999"},
     "--learn takes whole seconds from 0 to 86400, not '99999999999999999999'",
     {},
     {}},
    {"LearnWord",
     {"--save-baseline", "b", "--learn", "ten"},
     "--learn takes whole seconds from 0 to 86400, not 'ten'",
     {},
     {}},
};

class BaselineOptions : public testing::TestWithParam<BaselineCase> {};

TEST_P(BaselineOptions, Read) {
    const BaselineCase& c = GetParam();
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Error, c.error);
    if (c.error.empty()) {
        // ASSERT ends the case here, so the options are compared only once the command is known to
        // be Watch.
        ASSERT_EQ(line.Command, TCommand::Watch);
        EXPECT_EQ(line.Options.Baseline, c.baseline);
        EXPECT_EQ(line.Options.SaveBaseline, c.saveBaseline);
        EXPECT_EQ(LearnSecondsOf(line.Options.Learn), c.learnSeconds);
    } else {
        EXPECT_EQ(line.Command, TCommand::Usage);
    }
}

// The row's name becomes the end of the test's name, as in
// Arguments/BaselineOptions.Read/LearnADay. Names must therefore be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Arguments, BaselineOptions, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BaselineOptionsUsage, NamesEachOption) {
    const std::string usage = UsageText();
    for (const char* option : {"--baseline FILE", "--save-baseline FILE", "--learn SECONDS"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

} // namespace
