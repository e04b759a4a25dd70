// SPDX-License-Identifier: MIT
// Marks what libveldro32.so exports: the library is built with hidden visibility, so only what
// carries this mark is visible to the program (veldro32/exports.map lists the same).
#pragma once

#define VELDRO32_EXPORT __attribute__((visibility("default")))
