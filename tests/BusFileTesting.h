// SPDX-License-Identifier: MIT
// Helpers for the bus-file tests: a scratch folder, lspci as an oracle, reads through the ports.
#pragma once

#include "VELDRO32.h"
#include "pci/ConfigSpace.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>

#include <sys/wait.h>

namespace busfiletesting {

// A folder of its own under the temporary directory, removed with everything in it.
class TempDir {
  public:
    TempDir() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/busfile-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return path_; }

    // Writes `text` byte for byte to `name` in the folder; returns the file's path.
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string file = path_ + "/" + name;
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

  private:
    std::string path_;
};

inline std::string SourceFile(const std::string& relative) {
    return std::string(MORVANE_SOURCE_DIR) + "/" + relative;
}

inline std::optional<std::string> Lspci() {
    for (const char* path : {"/usr/bin/lspci", "/usr/sbin/lspci", "/bin/lspci", "/sbin/lspci"})
        if (std::filesystem::exists(path))
            return std::string(path);
    return std::nullopt;
}

struct Run {
    int status = -1; // exit status, -1 if it did not exit normally
    std::string out; // standard output only
};

// Runs a shell command (stderr discarded) and collects its standard output.
inline Run RunCommand(const std::string& command) {
    Run run;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return run;
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.out.append(chunk, got);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// One configuration read through the bridge's ports.
inline uint32_t ReadPort(unsigned bus, unsigned device, unsigned function, unsigned offset) {
    const auto address = TConfigAddress(bus << 8 | device << 3 | function);
    OutPortL(ConfigAddressPort, ConfigAddressValue(address, uint8_t(offset)));
    return InPortL(ConfigDataPort);
}

} // namespace busfiletesting
