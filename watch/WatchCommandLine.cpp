// SPDX-License-Identifier: MIT
#include "WatchCommandLine.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>

namespace {

// Turns the arguments into TWatchOptions, prints the usage text and hands the chosen bus to the
// library through the environment. Two tables drive both parsing and help: the parser finds a row
// by name and stores through its member pointer, and UsageText prints the same rows, so a new
// option needs a row here and a field in TWatchOptions. Values stay text while the arguments are
// read; combinations and ranges are checked after the loop, so the order of the options does not
// matter to them.
struct TValueOption {
    const char* Name;
    const char* Value;
    std::string TWatchOptions::*Field;
    const char* Help;
    bool ShowsDefault = false;
};

const TValueOption ValueOptions[] = {
    {"--textfile", "PATH", &TWatchOptions::Textfile, "write the metrics to PATH", true},
    {"--sim", "FILE", &TWatchOptions::Sim,
     "watch the simulated bus of the bus file FILE (as VELDRO32_SIM=FILE)"},
    {"--sysfs", "DIR", &TWatchOptions::Sysfs,
     "read the kernel's per-function files under DIR (as VELDRO32_SYSFS=DIR)"},
    {"--baseline", "FILE", &TWatchOptions::Baseline,
     "compare the watched bits with the baseline file FILE, as the window's Save writes it, "
     "instead of the snapshot taken at the start"},
    {"--save-baseline", "FILE", &TWatchOptions::SaveBaseline,
     "find the board, learn which bits change by themselves, save the baseline to FILE and exit"},
    {"--learn", "SECONDS", &TWatchOptions::Learn,
     "with --save-baseline: learn for SECONDS (0 to 86400; default: 60)"},
    {"--address", "BB:DD.F", &TWatchOptions::Address,
     "with --save-baseline, --check or --dump: only the board at BB:DD.F (needed by "
     "--save-baseline when the machine has more than one)"},
    {"--expect", "N", &TWatchOptions::Expect,
     "the machine should have N boards (morvane_boards_expected; the alert when fewer are "
     "watched)"},
    {"--reads", "N", &TWatchOptions::Reads,
     "with --check: read each board N times (1 to 100000; default: 1), so that a register "
     "that flaps is caught"},
    {"--interval", "MS", &TWatchOptions::Interval,
     "with --check: MS milliseconds between two reads of a board (0 to 60000; default: 100)"},
};

struct TFlagOption {
    const char* Name;
    bool TWatchOptions::*Field;
    const char* Help;
};

const TFlagOption FlagOptions[] = {
    {"--check", &TWatchOptions::Check,
     "judge every board once against its own snapshot or --baseline, print the report and exit "
     "0 (all OK), 1 (a board differs) or 69 (no board)"},
    {"--json", &TWatchOptions::Json, "with --check: print the report as one JSON document"},
    {"--dump", &TWatchOptions::Dump,
     "print each board's 256 configuration bytes as lspci -xxx does, and exit"},
};

const TFlagOption* FindFlag(const std::string& name) {
    for (const TFlagOption& option : FlagOptions)
        if (name == option.Name)
            return &option;
    return nullptr;
}

const TValueOption* FindOption(const std::string& name) {
    for (const TValueOption& option : ValueOptions)
        if (name == option.Name)
            return &option;
    return nullptr;
}

TCommandLine Refused(std::string error) {
    return {.Command = TCommand::Usage, .Options = {}, .Error = std::move(error)};
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Returns at once, before the checks of combinations: "--check --dump --help" still gives
        // the help. An argument refused earlier in the list wins over it, though.
        if (argument == "--help")
            return {.Command = TCommand::Help, .Options = {}, .Error = {}};
        if (argument == "--version")
            return {.Command = TCommand::Version, .Options = {}, .Error = {}};
        // rfind from position 0 can only match at the very start, so this is a prefix test.
        // Single-dash options and a bare "--" are refused as well.
        if (argument.rfind("--", 0) != 0 || argument == "--")
            return Refused("unexpected argument '" + argument + "'");
        // Flags are matched by the whole argument, so "--check=1" is not found here and ends below
        // as the unknown option '--check'.
        if (const TFlagOption* flag = FindFlag(argument)) {
            line.Options.*flag->Field = true;
            continue;
        }
        // Only the first '=' splits, so a value may hold more of them. Without one, equals is npos
        // and substr returns the whole argument.
        const std::size_t equals = argument.find('=');
        const TValueOption* option = FindOption(argument.substr(0, equals));
        if (option == nullptr)
            return Refused("unknown option '" + argument.substr(0, equals) + "'");
        // "--reads=5" carries its value along; "--reads 5" takes the next argument, and ++i keeps
        // the loop from reading it again as an option.
        std::string value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        // Catches both "--reads=" and an option at the end of the list. The checks below rely on
        // it: there, an empty text means that the option was not given.
        if (value.empty())
            return Refused(std::string("option '") + option->Name + "' needs a " + option->Value);
        // An option given twice keeps its last value.
        line.Options.*option->Field = value;
    }
    if (!line.Options.Sim.empty() && !line.Options.Sysfs.empty())
        return Refused("--sim and --sysfs choose different buses; give one of them");
    if (!line.Options.Baseline.empty() && !line.Options.SaveBaseline.empty())
        return Refused("--baseline and --save-baseline do different things; give one of them");
    if (!line.Options.Learn.empty() && line.Options.SaveBaseline.empty())
        return Refused("--learn is the learning time of --save-baseline; give that too");
    // An option not given passes here, as its empty text yields the default. The number itself is
    // dropped: Options keeps the text.
    if (!LearnSecondsOf(line.Options.Learn))
        return Refused("--learn takes whole seconds from 0 to 86400, not '" + line.Options.Learn +
                       "'");
    const TWatchOptions& options = line.Options;
    if (options.Check && options.Dump)
        return Refused("--check and --dump do different things; give one of them");
    if ((options.Check || options.Dump) && !options.SaveBaseline.empty())
        return Refused(std::string(options.Check ? "--check" : "--dump") +
                       " and --save-baseline do different things; give one of them");
    if (options.Json && !options.Check)
        return Refused("--json is the form of --check's report; give that too");
    if ((!options.Reads.empty() || !options.Interval.empty()) && !options.Check)
        return Refused("--reads and --interval are how --check reads; give that too");
    if (!options.Address.empty() && !AddressOf(options.Address))
        return Refused("--address takes a board's address as BB:DD.F, not '" + options.Address +
                       "'");
    if (!options.Address.empty() && !options.Check && !options.Dump && options.SaveBaseline.empty())
        return Refused("--address chooses the board of --save-baseline, --check or --dump; give "
                       "one of them");
    if (!options.Expect.empty() && (options.Check || options.Dump || !options.SaveBaseline.empty()))
        return Refused("--expect is for watching; --check, --dump and --save-baseline take none");
    if (!WholeNumberOf(options.Expect, 0, MaxExpectedBoards, 0))
        return Refused("--expect takes a count of boards from 0 to " +
                       std::to_string(MaxExpectedBoards) + ", not '" + options.Expect + "'");
    if (!WholeNumberOf(options.Reads, 1, MaxCheckReads, DefaultCheckReads))
        return Refused("--reads takes a count from 1 to " + std::to_string(MaxCheckReads) +
                       ", not '" + options.Reads + "'");
    if (!WholeNumberOf(options.Interval, 0, MaxCheckIntervalMs, DefaultCheckIntervalMs))
        return Refused("--interval takes milliseconds from 0 to " +
                       std::to_string(MaxCheckIntervalMs) + ", not '" + options.Interval + "'");
    // --save-baseline gets no command of its own: Command keeps its initial value, and
    // Options.SaveBaseline tells that it was asked for.
    if (options.Check)
        line.Command = TCommand::Check;
    else if (options.Dump)
        line.Command = TCommand::Dump;
    return line;
}

// Empty text gives `fallback` without a range check, so nullopt always means a value that was
// given and is wrong.
std::optional<int> WholeNumberOf(const std::string& value, int least, int most, int fallback) {
    if (value.empty())
        return fallback;
    // Nine digits make at most 999999999, which fits a 32-bit int, so stoi cannot throw. Signs and
    // spaces are refused too.
    if (value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int number = std::stoi(value);
    if (number < least || number > most)
        return std::nullopt;
    return number;
}

std::optional<TConfigAddress> AddressOf(const std::string& value) {
    std::string_view text = value;
    // "0000:00:03.0" becomes "00:03.0". With another domain the text keeps its 12 characters and
    // fails the length check below.
    if (text.size() == 12 && text.substr(0, 5) == "0000:")
        text.remove_prefix(5);
    const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    // The length is tested first, which keeps the indexes after it in range.
    if (text.size() != 7 || text[2] != ':' || text[5] != '.' || !hex(text[0]) || !hex(text[1]) ||
        !hex(text[3]) || !hex(text[4]) || text[6] < '0' || text[6] > '7')
        return std::nullopt;
    const unsigned bus = std::stoul(std::string(text.substr(0, 2)), nullptr, 16);
    const unsigned device = std::stoul(std::string(text.substr(3, 2)), nullptr, 16);
    // Two hex digits can say more than the five bits of a PCI device number: "3f:1c.2" is bus 63,
    // device 28, function 2, but "00:20.0" is refused.
    if (device > 0x1F)
        return std::nullopt;
    return ConfigAddressOf(bus, device, unsigned(text[6] - '0'));
}

std::optional<int> LearnSecondsOf(const std::string& value) {
    return WholeNumberOf(value, 0, MaxLearnSeconds, DefaultLearnSeconds);
}

// Each help text starts in one column and wraps at spaces to fit a terminal of 80 columns.
constexpr std::size_t HelpColumn = 23;
constexpr std::size_t UsageWidth = 79;

std::string UsageText() {
    std::string text = "Usage: morvane-watch [OPTION]...\n"
                       "Watches the configuration space of every Quarnel board of the machine and\n"
                       "writes their verdicts as Prometheus metrics.\n\n";
    // Appends one option, wrapped. An empty head gives a row with help text only.
    const auto line = [&text](const std::string& head, const std::string& help) {
        std::string row = head;
        std::size_t start = 0;
        while (start < help.size()) {
            // Pads the head to the help column, or by one space when it is longer. "
            // --save-baseline FILE" has 22 characters and gets one space; a continued row, cleared
            // below, gets 23.
            row.resize(std::max(row.size() + 1, HelpColumn), ' ');
            std::size_t end = help.size();
            if (row.size() + end - start > UsageWidth) {
                // On a row padded to 23, the search starts 56 characters on. A space found right
                // there still fits, since it is not printed: 23 + 56 = 79.
                const std::size_t space = help.rfind(' ', start + UsageWidth - row.size());
                // Without a space after `start` the rest goes out in one long row, so each pass
                // moves forward and the loop ends.
                end = space != std::string::npos && space > start ? space : help.size();
            }
            text += row + help.substr(start, end - start) + '\n';
            row.clear();
            start = end + 1;
        }
    };
    for (const TValueOption& option : ValueOptions) {
        line(std::string("  ") + option.Name + ' ' + option.Value, option.Help);
        // Read from a fresh TWatchOptions, so the help follows the field's initializer.
        if (option.ShowsDefault)
            line({}, "default: " + TWatchOptions{}.*option.Field);
    }
    for (const TFlagOption& option : FlagOptions)
        line(std::string("  ") + option.Name, option.Help);
    line("  --help", "print this help and exit");
    line("  --version", "print the version and exit");
    return text;
}

// Replaces what the environment said, and leaves it alone when neither option was given. Call it
// before the library reads these variables and before other threads start, as setenv may not run
// beside threads that use the environment.
void SelectBus(const TWatchOptions& options) {
    // The library takes a bus file before the kernel backend, so a folder given here must not
    // lose to a bus file named in the environment.
    if (!options.Sim.empty())
        setenv("VELDRO32_SIM", options.Sim.c_str(), 1);
    if (!options.Sysfs.empty()) {
        unsetenv("VELDRO32_SIM");
        setenv("VELDRO32_SYSFS", options.Sysfs.c_str(), 1);
    }
}
