// SPDX-License-Identifier: MIT
// The file errors that a save raises; each class's name is what an error text shows.
#pragma once

#include <stdexcept>
#include <string>

// The file could not be created: "Cannot create file <name>".
class EFCreateError : public std::runtime_error {
  public:
    explicit EFCreateError(const std::string& fileName)
        : std::runtime_error("Cannot create file " + fileName) {}
};

// The file was created but its contents could not be written: "Stream write error".
class EWriteError : public std::runtime_error {
  public:
    EWriteError() : std::runtime_error("Stream write error") {}
};
