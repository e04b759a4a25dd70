// SPDX-License-Identifier: MIT
// morvane-watch's command line: what each form of argument comes to.
#include "WatchCommandLine.h"

#include <sstream>

#include <gtest/gtest.h>

namespace {

struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    TCommand command;
    std::string error;       // for TCommand::Usage
    TWatchOptions options{}; // for TCommand::Watch
};

TWatchOptions Options(std::string textfile, std::string sim = {}, std::string sysfs = {}) {
    TWatchOptions options;
    options.Textfile = std::move(textfile);
    options.Sim = std::move(sim);
    options.Sysfs = std::move(sysfs);
    return options;
}

void PrintTo(const CommandLineCase& c, std::ostream* out) {
    *out << c.name;
}

const CommandLineCase Cases[] = {
    {"Nothing", {}, TCommand::Watch, {}, {}},
    {"TextfileSeparate", {"--textfile", "/x/m.prom"}, TCommand::Watch, {}, Options("/x/m.prom")},
    {"TextfileJoined", {"--textfile=/x/m.prom"}, TCommand::Watch, {}, Options("/x/m.prom")},
    {"Sim", {"--sim", "bus.lspci"}, TCommand::Watch, {}, Options(DefaultTextfile, "bus.lspci")},
    {"Sysfs",
     {"--sysfs=/tmp/devices"},
     TCommand::Watch,
     {},
     Options(DefaultTextfile, {}, "/tmp/devices")},
    {"LastOneCounts", {"--textfile=a", "--textfile=b"}, TCommand::Watch, {}, Options("b")},
    {"Help", {"--help"}, TCommand::Help, {}, {}},
    {"HelpAfterOthers", {"--sim", "f", "--help"}, TCommand::Help, {}, {}},
    {"Version", {"--version"}, TCommand::Version, {}, {}},
    {"UnknownOption", {"--bogus"}, TCommand::Usage, "unknown option '--bogus'", {}},
    {"UnknownJoined", {"--bogus=1"}, TCommand::Usage, "unknown option '--bogus'", {}},
    {"ShortOption", {"-h"}, TCommand::Usage, "unexpected argument '-h'", {}},
    {"Positional", {"file.prom"}, TCommand::Usage, "unexpected argument 'file.prom'", {}},
    {"DoubleDash", {"--"}, TCommand::Usage, "unexpected argument '--'", {}},
    {"MissingValue", {"--textfile"}, TCommand::Usage, "option '--textfile' needs a PATH", {}},
    {"EmptyValue", {"--sim="}, TCommand::Usage, "option '--sim' needs a FILE", {}},
    {"EmptySeparateValue", {"--sysfs", ""}, TCommand::Usage, "option '--sysfs' needs a DIR", {}},
    {"TwoBuses",
     {"--sim", "f", "--sysfs", "d"},
     TCommand::Usage,
     "--sim and --sysfs choose different buses; give one of them",
     {}},
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Reads) {
    const CommandLineCase& c = GetParam();
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Command, c.command);
    EXPECT_EQ(line.Error, c.error);
    if (c.command == TCommand::Watch) {
        EXPECT_EQ(line.Options.Textfile, c.options.Textfile);
        EXPECT_EQ(line.Options.Sim, c.options.Sim);
        EXPECT_EQ(line.Options.Sysfs, c.options.Sysfs);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every option the parser takes is in the usage text, and the default file with it.
TEST(CommandLineUsage, NamesEveryOption) {
    const std::string usage = UsageText();
    for (const char* option :
         {"--textfile PATH", "--sim FILE", "--sysfs DIR", "--help", "--version"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
    EXPECT_NE(usage.find(DefaultTextfile), std::string::npos);
}

// The usage fits a terminal of 80 columns: long help texts wrap, and no word is lost to it.
TEST(CommandLineUsage, FitsEightyColumns) {
    std::istringstream usage(UsageText());
    std::string words;
    for (std::string line; std::getline(usage, line);) {
        EXPECT_LE(line.size(), 79u) << line;
        words += line + ' ';
    }
    for (const char* text : {"instead of the snapshot taken at the start",
                             "save the baseline to FILE and exit", "default: 60"}) {
        std::string spaced;
        std::istringstream wrapped(words);
        for (std::string word; wrapped >> word;)
            spaced += word + ' ';
        EXPECT_NE(spaced.find(text), std::string::npos) << text;
    }
}

} // namespace
