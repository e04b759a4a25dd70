/* SPDX-License-Identifier: MIT */
/* The request as the opener's one argument, "0000:bb:dd.f"; the caller's socket pair on its
   standard input. */
#include "OpenerProtocol.h"
#include "OpenerRequest.h"

#include <string.h>

const char OpenerName[] = VELDRO32_OPENER_NAME;

int TakeRequest(int argc, char** argv, int isSocket, char name[FUNCTION_NAME_LENGTH + 1],
                const char** refusal) {
    if (argc != 2) {
        *refusal = "takes exactly one argument, a function name such as 0000:03:00.0";
        return OpenerMisused;
    }
    if (!IsFunctionName(argv[1])) {
        *refusal = "the argument is not a function name 0000:bb:dd.f (lower-case hex, device "
                   "00-1f, function 0-7)";
        return OpenerMisused;
    }
    if (!isSocket) {
        *refusal = "standard input is not a Unix socket to hand the descriptor over on";
        return OpenerMisused;
    }
    memcpy(name, argv[1], FUNCTION_NAME_LENGTH + 1);
    return OpenerGranted;
}
