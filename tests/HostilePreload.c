/* SPDX-License-Identifier: MIT */
/* A library an attacker would put in LD_PRELOAD: if the loader maps it into a program, it says so
   on the program's standard input and error and ends the program with status 42. */
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

__attribute__((constructor)) static void Hijack(void) {
    static const char text[] = "hijacked";
    (void)send(0, text, strlen(text), MSG_NOSIGNAL);
    (void)write(2, text, strlen(text));
    _exit(42);
}
