// SPDX-License-Identifier: MIT
// How much memory this process holds: resident pages and the heap in use.
#pragma once

#include <cstddef>
#include <cstdio>
#include <malloc.h>
#include <unistd.h>

// Resident set size in bytes, from /proc/self/statm (its second field, in pages).
inline std::size_t ResidentBytes() {
    std::size_t pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%zu %zu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

// Bytes that malloc has handed out and not had back: unlike the resident size, it does not
// move by whole pages or depend on when freed memory is returned to the system.
inline std::size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// AddressSanitizer keeps freed memory in quarantine and has its own allocator, so neither figure
// says anything about leaks there (LeakSanitizer checks those at exit instead).
#if defined(__SANITIZE_ADDRESS__)
constexpr bool MemoryFiguresMeaningful = false;
#else
constexpr bool MemoryFiguresMeaningful = true;
#endif
