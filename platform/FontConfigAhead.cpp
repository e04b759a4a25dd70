// SPDX-License-Identifier: MIT
#include "FontConfigAhead.h"

#include <fontconfig/fontconfig.h>

#include <system_error>

TFontConfigAhead::TFontConfigAhead() {
    try {
        // FcInit makes the configuration current; Qt's own FcInit then finds it there.
        reader = std::thread([] { FcInit(); });
    } catch (const std::system_error&) {
        // No thread: Qt reads the configuration itself when it first needs it.
    }
}

TFontConfigAhead::~TFontConfigAhead() {
    Wait();
}

void TFontConfigAhead::Wait() {
    if (reader.joinable())
        reader.join();
}
