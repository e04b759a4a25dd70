// SPDX-License-Identifier: MIT
// morvane-watch's command line: a few long options, each with its value as the next argument or
// after "=".
#pragma once

#include <string>
#include <vector>

// Debian's folder for node_exporter's textfile collector.
inline const std::string DefaultTextfile = "/var/lib/prometheus/node-exporter/morvane.prom";

struct TWatchOptions {
    std::string Textfile = DefaultTextfile;
    std::string Sim;   // a bus file for the simulated bus; empty: not given
    std::string Sysfs; // a devices folder for the kernel backend; empty: not given
};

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
