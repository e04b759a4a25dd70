// SPDX-License-Identifier: MIT
// morvane-watch's command line: a few long options, each with its value as the next argument or
// after "=".
#pragma once

#include <optional>
#include <string>
#include <vector>

// The service's own folder (its RuntimeDirectory=), to which node_exporter's collector folder
// links.
inline const std::string DefaultTextfile = "/run/morvane-watch/morvane.prom";

struct TWatchOptions {
    std::string Textfile = DefaultTextfile;
    std::string Sim;          // a bus file for the simulated bus; empty: not given
    std::string Sysfs;        // a devices folder for the kernel backend; empty: not given
    std::string Baseline;     // a saved baseline file to compare against; empty: the snapshot
    std::string SaveBaseline; // save a baseline to this file and exit; empty: watch
    std::string Learn;        // --save-baseline's learning time in seconds; empty: the default
};

// How long --save-baseline learns by default: a minute is 600 re-reads of the board, enough to
// see the bits that change on a scale of seconds (status bits, counters), while an administrator
// waits for it at a console.
constexpr int DefaultLearnSeconds = 60;
// The longest learning time --learn accepts: a day.
constexpr int MaxLearnSeconds = 86400;

// --learn's value as whole seconds, 0 to MaxLearnSeconds; none when it is not such a number.
// An empty value is the default.
std::optional<int> LearnSecondsOf(const std::string& value);

enum class TCommand {
    Watch,   // run with the options
    Help,    // print the usage on standard output
    Version, // print the version
    Usage,   // bad arguments: Error says what is wrong
};

struct TCommandLine {
    TCommand Command = TCommand::Watch;
    TWatchOptions Options;
    std::string Error;
};

// Reads the arguments after the program's name.
TCommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The usage text, option by option.
std::string UsageText();

// Selects the bus the options name, through the port library's own settings; without either
// option the environment's stand, as for the window.
void SelectBus(const TWatchOptions& options);
