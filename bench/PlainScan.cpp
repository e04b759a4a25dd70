// SPDX-License-Identifier: MIT
// The floor for discovery in a fresh process: the reads that discovery makes on this machine's
// bus (kernel backend), once, in a plain loop. Prints the time in ms and the number of reads.
#include "BareReads.h"
#include "BenchSupport.h"

int main() {
    UseKernelBackend();
    const auto start = std::chrono::steady_clock::now();
    const std::size_t reads = BareReads();
    std::printf("%.3f %zu\n", SecondsSince(start) * 1e3, reads);
    return 0;
}
