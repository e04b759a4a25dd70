// SPDX-License-Identifier: MIT
// morvane-watch's command line: a few long options, each with its value as the next argument or
// after "=".
#pragma once

#include "pci/ConfigSpace.h"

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
    std::string Address;      // the one board of --save-baseline, --check or --dump; empty: all
    std::string Expect;       // how many boards the machine should have; empty: not told
    std::string Reads;        // --check's reads of each board; empty: the default
    std::string Interval;     // --check's milliseconds between its reads; empty: the default
    bool Check = false;       // judge the boards once and exit with the verdict
    bool Json = false;        // --check's report as one JSON document
    bool Dump = false;        // print the boards' configuration space as lspci -xxx does
};

// How long --save-baseline learns by default: a minute is 600 re-reads of the board, enough to
// see the bits that change on a scale of seconds (status bits, counters), while an administrator
// waits for it at a console.
constexpr int DefaultLearnSeconds = 60;
// The longest learning time --learn accepts: a day.
constexpr int MaxLearnSeconds = 86400;

// --check's reads of each board by default, and at most.
constexpr int DefaultCheckReads = 1;
constexpr int MaxCheckReads = 100000;
// --check's time between two reads of a board by default, and at most, in milliseconds.
constexpr int DefaultCheckIntervalMs = 100;
constexpr int MaxCheckIntervalMs = 60000;
// The most boards --expect takes: every function 0 of every bus.
constexpr int MaxExpectedBoards = 256 * 32;

// A whole decimal number from `least` to `most`; none otherwise. An empty value is `fallback`.
std::optional<int> WholeNumberOf(const std::string& value, int least, int most, int fallback);

// "BB:DD.F" or "0000:BB:DD.F" in hex, as lspci writes an address; none otherwise.
std::optional<TConfigAddress> AddressOf(const std::string& value);

// --learn's value as whole seconds, 0 to MaxLearnSeconds; none when it is not such a number.
// An empty value is the default.
std::optional<int> LearnSecondsOf(const std::string& value);

enum class TCommand {
    Watch,   // run with the options
    Check,   // judge the boards once (--check)
    Dump,    // print the boards' configuration space (--dump)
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
