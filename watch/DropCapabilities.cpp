// SPDX-License-Identifier: MIT
#include "DropCapabilities.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::string Failed(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

bool HoldsAny(const __user_cap_data_struct (&sets)[_LINUX_CAPABILITY_U32S_3]) {
    for (const auto& part : sets)
        if (part.effective != 0 || part.permitted != 0 || part.inheritable != 0)
            return true;
    return false;
}

} // namespace

std::string DropCapabilities() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, held) != 0)
        return Failed("capget");
    // The ambient set is a subset of the permitted one: nothing permitted, nothing ambient.
    if (!HoldsAny(held))
        return {};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
        return Failed("prctl(PR_SET_NO_NEW_PRIVS)");
    // The bounding set only matters for a later exec, which no_new_privs already holds down;
    // without CAP_SETPCAP (a service's usual case) it stays as it is.
    for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability)
        (void)prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
    if (prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
        return Failed("prctl(PR_CAP_AMBIENT_CLEAR_ALL)");
    __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capset, &header, none) != 0)
        return Failed("capset");
    __user_cap_data_struct now[_LINUX_CAPABILITY_U32S_3]{};
    if (syscall(SYS_capget, &header, now) != 0)
        return Failed("capget");
    if (HoldsAny(now))
        return "capabilities are still held after capset";
    return {};
}
