// SPDX-License-Identifier: MIT
// P7: the first full snapshot of 00:00.0 as a user without privilege (the tests' own user),
// through veldro32-opener, against the same snapshot as root; P7b: a later snapshot (a health
// tick's reads) the same way. Each snapshot is taken in a fresh process with a fresh backend, so
// the first one opens the file and, as that user, starts the opener; the two users alternate.
// Needs root and setcap. 00:00.0 is not a Quarnel, so this uses the opener's test build, which
// skips only that check; its capable copy is reached only through a bind mount in this process's
// own mount namespace.
#include "BenchSupport.h"
#include "CapableCopy.h"
#include "ChildProcess.h"
#include "pci/ConfigSpace.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/mount.h>

#include <unistd.h>

namespace {

// "<first snapshot s> <later snapshot s>", or what went wrong.
std::string TimeSnapshots(ChildUser user, const std::string& opener) {
    return RunInChild(user, [&] {
        veldro32::testing::SetOpenerPath(opener);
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
                             "capability and reads as a user without privilege\n");
        return 1;
    }
    namespace fs = std::filesystem;
    if (const std::string failed = MakeMountsPrivate(); !failed.empty()) {
        std::fprintf(stderr, "bench_opener: %s\n", failed.c_str());
        return 1;
    }
    std::string folder = (fs::temp_directory_path() / "bench-opener-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        std::perror("bench_opener: no temporary folder");
        return 1;
    }
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const std::string bound = folder + "/veldro32-opener";
    std::ofstream{bound};
    int status = 0;
    std::vector<double> firsts[2], laters[2]; // [0] the plain user, [1] root
    {
        const CapableCopy opener(OPENER_TEST_PATH, InstalledCapability, {{bound}});
        if (!opener.Error().empty()) {
            std::fprintf(stderr, "bench_opener: %s\n", opener.Error().c_str());
            status = 1;
        }
        for (int round = 0; status == 0 && round < rounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const int who = (round + turn) % 2;
                const std::string report =
                    TimeSnapshots(who == 0 ? ChildUser::Throwaway : ChildUser::Same, bound);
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
    }
    umount2(bound.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    if (status != 0)
        return 1;
    const double plainFirst = Median(firsts[0]), rootFirst = Median(firsts[1]);
    const double plainLater = Median(laters[0]), rootLater = Median(laters[1]);
    char figures[160];
    std::snprintf(figures, sizeof figures, "%.2f ms / %.2f ms (%d pairs)", plainFirst * 1e3,
                  rootFirst * 1e3, rounds);
    PrintResult("P7", "first snapshot, a plain user through the opener / root",
                plainFirst / rootFirst, figures);
    std::snprintf(figures, sizeof figures, "%.2f ms / %.2f ms", plainLater * 1e3, rootLater * 1e3);
    PrintResult("P7b", "a later snapshot, a plain user / root", plainLater / rootLater, figures);
    return 0;
}
