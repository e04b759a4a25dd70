// SPDX-License-Identifier: MIT
// A file named on the command line, looked at before anything opens it for reading.
#pragma once

#include <string>

// Empty when `path` names a regular file (through any links), else why not. The name is opened
// with O_PATH, which reads nothing and opens no device, and the opened file is looked at (fstat):
// a link to a device or a FIFO is refused without being opened.
std::string NotARegularFile(const std::string& path);
