// SPDX-License-Identifier: MIT
// A system call that fails with a chosen errno in this process and everything it starts from now
// on (a seccomp filter), as on a kernel that lacks it or a file system that answers so.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <unistd.h>

// An argument that must hold this value (its low 32 bits) for the call to fail.
struct ArgumentIs {
    unsigned index;
    uint32_t value;
};

// Makes system call `number` fail with `error` (only when `when` holds, if given). Needs
// CAP_SYS_ADMIN, so that no_new_privs stays off for what it starts: call it as root. False where
// the filter cannot be installed.
inline bool FailSystemCall(long number, int error, std::optional<ArgumentIs> when = std::nullopt) {
#ifndef __x86_64__
    return false; // the filter checks the architecture it was written for
#endif
    constexpr uint32_t ArchAt = offsetof(seccomp_data, arch);
    constexpr uint32_t NumberAt = offsetof(seccomp_data, nr);
    const uint32_t argumentAt =
        uint32_t(offsetof(seccomp_data, args)) + 8 * (when ? when->index : 0); // the low half
    const uint32_t value = when ? when->value : 0;
    const uint8_t skipCheck = when ? 0 : 2; // past the argument's two instructions when unused
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, ArchAt),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, NumberAt),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, uint32_t(number), skipCheck, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, argumentAt),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{sizeof program / sizeof program[0], program};
    return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter, 0, 0) == 0;
}
