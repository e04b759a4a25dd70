// SPDX-License-Identifier: MIT
#include "RatioReporter.h"

#include "BenchSupport.h"

// Times are kept under the function name without its arguments, so runs with different arguments
// share one median; a name with no recorded run gives 0.0.
double RatioReporter::MedianOf(const std::string& name) const {
    const auto found = times.find(name);
    return found == times.end() ? 0.0 : Median(found->second);
}

int RunInterleaved(int argc, char* argv[], RatioReporter& reporter, int repetitions,
                   const char* minTime) {
    const std::string repetitionsFlag = "--benchmark_repetitions=" + std::to_string(repetitions);
    const std::string minTimeFlag = std::string("--benchmark_min_time=") + minTime;
    std::vector<std::string> defaults = {"--benchmark_enable_random_interleaving=true",
                                         repetitionsFlag, minTimeFlag};
    std::vector<char*> args = {argv[0]};
    for (std::string& flag : defaults)
        args.push_back(flag.data());
    // These follow the defaults because a later flag overrides an earlier one.
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i]);
    // Counted before the terminating null is added. Initialize lowers it as it removes the flags
    // it knows, so anything left beyond the program name is unrecognized.
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
