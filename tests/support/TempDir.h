// SPDX-License-Identifier: MIT
// A scratch folder for tests that work with std::string paths: a QTemporaryDir, removed with
// everything in it.
#pragma once

#include <QTemporaryDir>

#include <fstream>
#include <stdexcept>
#include <string>

class TempDir {
  public:
    TempDir() : path(folder.path().toStdString()) {
        if (!folder.isValid())
            throw std::runtime_error("cannot make a temporary folder");
    }

    const std::string& Path() const { return path; }

    // Writes `text` byte for byte to `name` in the folder; returns the file's path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = path + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

  private:
    QTemporaryDir folder;
    std::string path;
};
