/* SPDX-License-Identifier: MIT */
/* How a request reaches the opener: as its one argument (ArgumentRequest.c: the window's library
   starts it) or over the connection on its standard input (ConnectionRequest.c: systemd starts
   one for each connection to the service's socket). Each build has one of the two. */
#ifndef VELDRO32_OPENER_REQUEST_H
#define VELDRO32_OPENER_REQUEST_H

#include "OpenerChecks.h"

/* The program's name, for its messages on standard error. */
extern const char OpenerName[];

/* Fills `name` with the function asked for, checked by IsFunctionName; `isSocket` says whether
   standard input is a Unix socket. Returns OpenerGranted, or the exit status of a refusal with
   its text in `refusal` (which never echoes what was asked: it may be anything). */
int TakeRequest(int argc, char** argv, int isSocket, char name[FUNCTION_NAME_LENGTH + 1],
                const char** refusal);

#endif
