// SPDX-License-Identifier: MIT
// A process umask for the life of a scope, for tests of the modes files are created with.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

class UmaskScope {
  public:
    explicit UmaskScope(mode_t mask) : saved(umask(mask)) {}
    ~UmaskScope() { umask(saved); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;

  private:
    mode_t saved;
};
