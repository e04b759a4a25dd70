// SPDX-License-Identifier: MIT
// Outside programs as oracles: finding lspci and running a command for its output.
#pragma once

#include <optional>
#include <string>

// The lspci program: searched in PATH and then in the sbin and bin folders, where Debian puts it.
std::optional<std::string> FindLspci();

struct CommandRun {
    int status = -1; // exit status, -1 if it did not exit normally
    std::string out; // standard output only
};

// Runs a shell command (stderr discarded) and collects its standard output.
CommandRun RunCommand(const std::string& command);
