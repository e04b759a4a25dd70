// SPDX-License-Identifier: MIT
#include "WatchCommandLine.h"

#include <algorithm>
#include <cstdlib>

namespace {

// Turns the arguments into a TCommandLine, prints the usage and hands the chosen bus on through
// environment variables. One table of value options drives both the parser and the help, so a new
// row appears in both. ParseCommandLine stores each value as text in the member its row points to,
// then checks the combinations; an empty member means the option was not given. SelectBus is meant
// for options that have passed those checks.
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
};

// The name must match in full, dashes included; abbreviations are not found. The pointer leads
// into the static table, so it stays valid.
const TValueOption* FindOption(const std::string& name) {
    for (const TValueOption& option : ValueOptions)
        if (name == option.Name)
            return &option;
    return nullptr;
}

// Options go back to their defaults, so a refused command line never carries half-read values.
TCommandLine Refused(std::string error) {
    return {.Command = TCommand::Usage, .Options = {}, .Error = std::move(error)};
}

} // namespace

TCommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    TCommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Arguments are taken in order: --help ends the parsing and drops what was read before it,
        // but an error further left has already been returned.
        if (argument == "--help")
            return {.Command = TCommand::Help, .Options = {}, .Error = {}};
        if (argument == "--version")
            return {.Command = TCommand::Version, .Options = {}, .Error = {}};
        if (argument.rfind("--", 0) != 0 || argument == "--")
            return Refused("unexpected argument '" + argument + "'");
        // Only the first '=' splits, so "--textfile=/a=b" gives the value "/a=b". Without one,
        // equals is npos and substr yields the whole argument as the name.
        const std::size_t equals = argument.find('=');
        const TValueOption* option = FindOption(argument.substr(0, equals));
        if (option == nullptr)
            return Refused("unknown option '" + argument.substr(0, equals) + "'");
        std::string value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        else if (i + 1 < arguments.size())
            value = arguments[++i];
        // Catches both a missing last value and "--sim=". The checks after the loop rely on this,
        // as they read empty as not given.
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
    // Only validity matters here; the text itself stays in Options. An absent --learn passes as
    // the default, and "0" passes too, because the optional holds a value even when that value is
    // 0.
    if (!LearnSecondsOf(line.Options.Learn))
        return Refused("--learn takes whole seconds from 0 to 86400, not '" + line.Options.Learn +
                       "'");
    return line;
}

std::optional<int> LearnSecondsOf(const std::string& value) {
    if (value.empty())
        return DefaultLearnSeconds;
    // Five digits are enough for 86400 and keep stoi from overflowing. Signs, spaces and fractions
    // are refused, and so is "000060" for its length.
    if (value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    const int seconds = std::stoi(value);
    if (seconds > MaxLearnSeconds)
        return std::nullopt;
    return seconds;
}

// Each help text starts in one column and wraps at spaces to fit a terminal of 80 columns.
constexpr std::size_t HelpColumn = 23;
// One less than the terminal's width, so a full row does not touch the last column.
constexpr std::size_t UsageWidth = 79;

std::string UsageText() {
    std::string text = "Usage: morvane-watch [OPTION]...\n"
                       "Watches the Quarnel board's configuration space and writes its verdict\n"
                       "as Prometheus metrics.\n\n";
    const auto line = [&text](const std::string& head, const std::string& help) {
        std::string row = head;
        std::size_t start = 0;
        while (start < help.size()) {
            // At least one space follows the head: "  --save-baseline FILE" has 22 characters and
            // is padded to 23. A continuation row starts empty and becomes 23 spaces.
            row.resize(std::max(row.size() + 1, HelpColumn), ' ');
            std::size_t end = help.size();
            if (row.size() + end - start > UsageWidth) {
                // With row at 23 columns and start at 0, the search goes back from index 56; a
                // space found there leaves 56 characters of help and a row of exactly 79.
                const std::size_t space = help.rfind(' ', start + UsageWidth - row.size());
                // A word with no space to break at stays whole, even if the row gets too long.
                end = space != std::string::npos && space > start ? space : help.size();
            }
            text += row + help.substr(start, end - start) + '\n';
            row.clear();
            // Steps over the space the row was broken at; after the last piece it passes the end
            // and stops the loop.
            start = end + 1;
        }
    };
    for (const TValueOption& option : ValueOptions) {
        line(std::string("  ") + option.Name + ' ' + option.Value, option.Help);
        // The default is read from a fresh TWatchOptions, so the help follows the struct's
        // initializer. The empty head puts it under the help column.
        if (option.ShowsDefault)
            line({}, "default: " + TWatchOptions{}.*option.Field);
    }
    line("  --help", "print this help and exit");
    line("  --version", "print the version and exit");
    return text;
}

void SelectBus(const TWatchOptions& options) {
    // The library takes a bus file before the kernel backend, so a folder given here must not
    // lose to a bus file named in the environment.
    if (!options.Sim.empty())
        setenv("VELDRO32_SIM", options.Sim.c_str(), 1);
    // Runs after the --sim branch, so a folder would win if both were set; ParseCommandLine
    // refuses that pair.
    if (!options.Sysfs.empty()) {
        unsetenv("VELDRO32_SIM");
        setenv("VELDRO32_SYSFS", options.Sysfs.c_str(), 1);
    }
}
