// SPDX-License-Identifier: MIT
// Starts a program on the X display and watches it from outside: the time from start until the
// first drawing into one of its windows (the X DAMAGE extension reports it) and until its first
// window is mapped; then, SETTLE_MS after that paint, ends it with SIGTERM and reports its peak
// resident set size. Needs no help from the program.
//
// Usage: first-paint SETTLE_MS PROGRAM [ARGS...]
// Prints one line: <first paint ms> <first map ms> <peak RSS kB>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "first-paint: %s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc < 3)
        Fail("usage: first-paint SETTLE_MS PROGRAM [ARGS...]");
    const int settleMs = std::atoi(argv[1]);

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        Fail("cannot connect to the X display");
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection, &xcb_damage_id);
    if (!damage || !damage->present)
        Fail("the X server has no DAMAGE extension");
    std::free(xcb_damage_query_version_reply(
        connection,
        xcb_damage_query_version(connection, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
        nullptr));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    if (xcb_generic_error_t* error = xcb_request_check(
            connection,
            xcb_change_window_attributes_checked(connection, root, XCB_CW_EVENT_MASK, &mask))) {
        std::free(error);
        Fail("cannot watch the root window");
    }

    const auto start = Clock::now();
    const pid_t child = fork();
    if (child < 0)
        Fail("cannot fork");
    if (child == 0) {
        execvp(argv[2], argv + 2);
        std::perror(argv[2]);
        _exit(127);
    }

    double paintMs = -1, mapMs = -1;
    const int fd = xcb_get_file_descriptor(connection);
    while (paintMs < 0) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> owned(event,
                                                                                   &std::free);
            const int type = event->response_type & 0x7F;
            if (type == XCB_CREATE_NOTIFY) {
                // Watch every new top-level window for drawing (input-only ones answer with an
                // error, which is ignored).
                const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
                xcb_damage_create(connection, xcb_generate_id(connection), created->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(connection);
            } else if (type == XCB_MAP_NOTIFY && mapMs < 0) {
                mapMs = MillisecondsSince(start);
            } else if (type == damage->first_event + XCB_DAMAGE_NOTIFY) {
                paintMs = MillisecondsSince(start);
                break;
            }
        }
        if (paintMs >= 0)
            break;
        if (xcb_connection_has_error(connection))
            Fail("lost the X connection");
        if (waitpid(child, nullptr, WNOHANG) == child)
            Fail("the program ended before it painted");
        if (MillisecondsSince(start) > 30000) {
            kill(child, SIGKILL);
            Fail("the program did not paint within 30 s");
        }
        pollfd wait{fd, POLLIN, 0};
        poll(&wait, 1, 5);
    }

    usleep(static_cast<useconds_t>(settleMs) * 1000);
    kill(child, SIGTERM);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child)
        Fail("lost the program");
    std::printf("%.2f %.2f %ld\n", paintMs, mapMs, usage.ru_maxrss);
    xcb_disconnect(connection);
    return 0;
}
