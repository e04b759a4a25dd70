// SPDX-License-Identifier: MIT
// morvane-watch's command line: what each form of argument comes to.
#include "WatchCommandLine.h"

#include <cstdlib>
#include <sstream>

#include <gtest/gtest.h>

namespace {

// Checks what the command line parser, the address reader, the usage text and the bus selection
// give back. A table of cases feeds one parameterised test, which parses each row's arguments and
// compares the command, the error and, for watching, the bus and text file chosen. The address and
// usage tests call their functions directly. The last test works on the process's environment, so
// it sets the variables it depends on first and removes them when done.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> arguments;
    TCommand command;
    // Compared for every command, so a row that expects no usage error has to leave it empty.
    std::string error;       // for TCommand::Usage
    TWatchOptions options{}; // for TCommand::Watch
};

// An option left out stays an empty string; fields other than these three keep the defaults of
// TWatchOptions.
TWatchOptions Options(std::string textfile, std::string sim = {}, std::string sysfs = {}) {
    TWatchOptions options;
    options.Textfile = std::move(textfile);
    options.Sim = std::move(sim);
    options.Sysfs = std::move(sysfs);
    return options;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CommandLineCase. Without it a failing case would be shown as raw bytes.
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
    {"Check", {"--check", "--json", "--reads=5", "--interval", "0"}, TCommand::Check, {}, {}},
    {"CheckOneBoard", {"--check", "--address", "0000:ff:1f.7"}, TCommand::Check, {}, {}},
    {"Dump", {"--dump", "--address=00:03.0"}, TCommand::Dump, {}, {}},
    {"Expect", {"--expect", "3"}, TCommand::Watch, {}, {}},
    {"CheckAndDump",
     {"--check", "--dump"},
     TCommand::Usage,
     "--check and --dump do different things; give one of them",
     {}},
    {"JsonAlone",
     {"--json"},
     TCommand::Usage,
     "--json is the form of --check's report; give that too",
     {}},
    {"ReadsAlone",
     {"--reads", "3"},
     TCommand::Usage,
     "--reads and --interval are how --check reads; give that too",
     {}},
    {"NoReads",
     {"--check", "--reads", "0"},
     TCommand::Usage,
     "--reads takes a count from 1 to 100000, not '0'",
     {}},
    {"LongInterval",
     {"--check", "--interval", "60001"},
     TCommand::Usage,
     "--interval takes milliseconds from 0 to 60000, not '60001'",
     {}},
    {"DeviceTooHigh",
     {"--dump", "--address", "00:20.0"},
     TCommand::Usage,
     "--address takes a board's address as BB:DD.F, not '00:20.0'",
     {}},
    {"OtherDomain",
     {"--dump", "--address", "0001:00:03.0"},
     TCommand::Usage,
     "--address takes a board's address as BB:DD.F, not '0001:00:03.0'",
     {}},
    {"AddressWhileWatching",
     {"--address", "00:03.0"},
     TCommand::Usage,
     "--address chooses the board of --save-baseline, --check or --dump; give one of them",
     {}},
    {"ExpectWithCheck",
     {"--check", "--expect", "2"},
     TCommand::Usage,
     "--expect is for watching; --check, --dump and --save-baseline take none",
     {}},
    {"ExpectNotANumber",
     {"--expect", "two"},
     TCommand::Usage,
     "--expect takes a count of boards from 0 to 8192, not 'two'",
     {}},
};

// The domain may be left out or be 0000, and hex digits may be of either case.
TEST(CommandLineAddress, ReadsWhatLspciWrites) {
    EXPECT_EQ(AddressOf("00:03.0"), ConfigAddressOf(0, 3, 0));
    EXPECT_EQ(AddressOf("0000:ff:1f.7"), ConfigAddressOf(0xFF, 0x1F, 7));
    EXPECT_EQ(AddressOf("0A:1b.2"), ConfigAddressOf(0x0A, 0x1B, 2));
    // Each text breaks one rule: function 8 is past 7, device 20h is past 1Fh, and a one-digit
    // bus, a three-digit domain or a trailing space breaks the form.
    for (const char* bad : {"", "00:03", "00:03.8", "00:20.0", "0:03.0", "00-03.0", "x0:03.0",
                            "0001:00:03.0", "000:00:03.0", "00:03.0 "})
        EXPECT_EQ(AddressOf(bad), std::nullopt) << bad;
}

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, Reads) {
    const CommandLineCase& c = GetParam();
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(line.Command, c.command);
    EXPECT_EQ(line.Error, c.error);
    // Other commands have only their command and empty error checked: the row "Check" shows that
    // --reads=5 is accepted, not that 5 is stored.
    if (c.command == TCommand::Watch) {
        EXPECT_EQ(line.Options.Textfile, c.options.Textfile);
        EXPECT_EQ(line.Options.Sim, c.options.Sim);
        EXPECT_EQ(line.Options.Sysfs, c.options.Sysfs);
    }
}

// The row's name ends the test's name, as in Arguments/CommandLine.Reads/Sim, so names must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Arguments, CommandLine, testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every option the parser takes is in the usage text, and the default file with it.
TEST(CommandLineUsage, NamesEveryOption) {
    const std::string usage = UsageText();
    // The search is in the unjoined text, so an option and its value's name must stand on one
    // line, one space apart.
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
        // A line of 79 passes and one of 80 fails; size() counts bytes, not columns.
        EXPECT_LE(line.size(), 79u) << line;
        // The space stands in for the line break, so that the last word of a line doesn't run into
        // the first of the next.
        words += line + ' ';
    }
    for (const char* text : {"instead of the snapshot taken at the start",
                             "save the baseline to FILE and exit", "default: 60"}) {
        std::string spaced;
        std::istringstream wrapped(words);
        // Reading word by word skips any run of spaces, so a phrase wrapped as "save the", then an
        // indented "baseline", becomes "save the baseline" and is found wherever the wrap fell.
        for (std::string word; wrapped >> word;)
            spaced += word + ' ';
        EXPECT_NE(spaced.find(text), std::string::npos) << text;
    }
}

} // namespace

// The bus the options name wins over the environment's: --sysfs takes a bus file named in
// VELDRO32_SIM away, which the library would otherwise take first; --sim sets it.
TEST(SelectBus, TheOptionsBusWinsOverTheEnvironments) {
    // The 1 replaces a value already set, so the outcome doesn't depend on the caller's
    // environment.
    setenv("VELDRO32_SIM", "/from/the/environment.lspci", 1);
    unsetenv("VELDRO32_SYSFS");
    SelectBus(Options(DefaultTextfile, {}, "/given/devices"));
    // A null pointer means the variable is removed, not merely set to an empty text.
    EXPECT_EQ(std::getenv("VELDRO32_SIM"), nullptr);
    EXPECT_STREQ(std::getenv("VELDRO32_SYSFS"), "/given/devices");
    // VELDRO32_SIM is unset by now, so the value checked next can only come from this call.
    SelectBus(Options(DefaultTextfile, "/given/bus.lspci"));
    EXPECT_STREQ(std::getenv("VELDRO32_SIM"), "/given/bus.lspci");
    // The environment is shared by the whole process; left set, these would choose the bus for
    // later tests in the same run.
    unsetenv("VELDRO32_SIM");
    unsetenv("VELDRO32_SYSFS");
}
