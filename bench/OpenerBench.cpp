// SPDX-License-Identifier: MIT
// P7: the first full snapshot of 00:00.0 as user nobody, through veldro32-opener, against the
// same snapshot as root; P7b: a later snapshot (a health tick's reads) the same way. Each
// snapshot is taken in a fresh process with a fresh backend, so the first one opens the file and,
// as nobody, starts the opener; the two users alternate. Needs root and setcap. 00:00.0 is not a
// Quarnel, so this uses the opener's test build, which skips only that check.
#include "BenchSupport.h"
#include "CapableCopy.h"
#include "ChildProcess.h"
#include "pci/ConfigSpace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// "<first snapshot s> <later snapshot s>", or what went wrong.
std::string TimeSnapshots(ChildUser user, const CapableCopy& opener) {
    return RunInChild(user, [&] {
        veldro32::testing::SetOpenerPath(opener.PathForChildren());
        UseKernelBackend();
        TConfigSnapshot snapshot;
        auto start = std::chrono::steady_clock::now();
        ReadConfigSpace(0x0000, snapshot);
        const double first = SecondsSince(start);
        start = std::chrono::steady_clock::now();
        ReadConfigSpace(0x0000, snapshot);
        const double later = SecondsSince(start);
        char text[64];
        std::snprintf(text, sizeof text, "%.9f %.9f", first, later);
        return std::string(text);
    });
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 21;
    if (geteuid() != 0) {
        std::fprintf(stderr, "bench_opener needs root: it gives a copy of the opener a file "
                             "capability and reads as user nobody\n");
        return 1;
    }
    const CapableCopy opener(OPENER_TEST_PATH, InstalledCapability);
    int status = 0;
    if (!opener.Error().empty()) {
        std::fprintf(stderr, "bench_opener: %s\n", opener.Error().c_str());
        status = 1;
    }
    std::vector<double> firsts[2], laters[2]; // [0] nobody, [1] root
    for (int round = 0; status == 0 && round < rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const int who = (round + turn) % 2;
            const std::string report =
                TimeSnapshots(who == 0 ? ChildUser::Nobody : ChildUser::Same, opener);
            double first = 0, later = 0;
            if (std::sscanf(report.c_str(), "%lf %lf", &first, &later) != 2) {
                std::fprintf(stderr, "bench_opener: %s\n", report.c_str());
                status = 1;
                break;
            }
            firsts[who].push_back(first);
            laters[who].push_back(later);
        }
    }
    if (status != 0)
        return 1;
    const double nobodyFirst = Median(firsts[0]), rootFirst = Median(firsts[1]);
    const double nobodyLater = Median(laters[0]), rootLater = Median(laters[1]);
    char figures[160];
    std::snprintf(figures, sizeof figures, "%.2f ms / %.2f ms (%d pairs)", nobodyFirst * 1e3,
                  rootFirst * 1e3, rounds);
    PrintResult("P7", "first snapshot, nobody through the opener / root", nobodyFirst / rootFirst,
                figures);
    std::snprintf(figures, sizeof figures, "%.2f ms / %.2f ms", nobodyLater * 1e3, rootLater * 1e3);
    PrintResult("P7b", "a later snapshot, nobody / root", nobodyLater / rootLater, figures);
    return 0;
}
