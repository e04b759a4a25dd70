// SPDX-License-Identifier: MIT
// Helpers shared by the benchmark harnesses: the machine's own bus, medians and result lines.
#pragma once

#include "BackendChoice.h"
#include "VeldroTesting.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

// Every port access from here on goes to the kernel's configuration files, whatever the
// environment says.
inline void UseKernelBackend() {
    veldro32::testing::InstallBackend(veldro32::MakeKernelBackend("/sys/bus/pci/devices"));
}

inline double Median(std::vector<double> values) {
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

inline double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The line bench/run-all collects: RESULT|id|what is divided by what|ratio|absolute figures.
inline void PrintResult(const std::string& id, const std::string& what, double ratio,
                        const std::string& figures) {
    std::printf("RESULT|%s|%s|%.4f|%s\n", id.c_str(), what.c_str(), ratio, figures.c_str());
    std::fflush(stdout);
}
