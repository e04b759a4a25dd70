// SPDX-License-Identifier: MIT
// Google Benchmark glue: interleaved repetitions by default, and the ratio of two benchmarks'
// median times per iteration.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Prints the usual console table (aggregates only) and keeps every repetition's time.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    RatioReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> aggregates;
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Aggregate)
                aggregates.push_back(run);
            else if (!run.error_occurred)
                times[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        }
        if (!aggregates.empty())
            ConsoleReporter::ReportRuns(aggregates);
    }

    // Median time per iteration of `name`, in the benchmark's time unit.
    double MedianOf(const std::string& name) const;

    std::map<std::string, std::vector<double>> times;
};

// Runs the registered benchmarks with repetitions run in random interleaved order (so that
// machine noise hits every benchmark alike); arguments given on the command line win.
int RunInterleaved(int argc, char* argv[], RatioReporter& reporter, int repetitions,
                   const char* minTime);
