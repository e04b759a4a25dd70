// SPDX-License-Identifier: MIT
// Preloaded into a program (LD_PRELOAD) to time it from outside without changing what it does:
// it wraps InPortL, which notes the time of the first port read and passes every read on, and
// QStatusBar::showMessage, which notes the time of the first status text that ends discovery.
// With BENCH_MARK=idle it instead notes the first moment the event loop has nothing to do (a
// zero timer started as QApplication::exec begins) -- the mark of a window that scans nothing.
// On the way it notes when the loader has done its work (this library's initialiser, which runs
// after those of the libraries it needs, Qt's among them, and before the program's), when
// QApplication::exec begins, and when the X server first tells the program that one of its
// windows is mapped (a MapNotify that libxcb hands to Qt's xcb plugin).
// The times (CLOCK_MONOTONIC, ns) go as one line
// "<first read> <end> <loaded> <exec> <mapped>" to the descriptor BENCH_MARK_FD (0 for a
// moment that has not come yet); bench_until_mark reads them.
#include <QApplication>
#include <QStatusBar>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include <dlfcn.h>
#include <unistd.h>

// Under callgrind each mark also ends a part of the profile, so that the start up to the first
// read is counted apart from discovery; outside valgrind the requests do nothing.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_DUMP_STATS_AT(what)
#endif

namespace {

int64_t Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

int64_t FirstRead = 0;
bool Reported = false;
int64_t LoadedNow() {
    CALLGRIND_DUMP_STATS_AT("start to the libraries loaded");
    return Now();
}

const int64_t Loaded = LoadedNow(); // this library's initialiser
int64_t ExecBegun = 0;
std::atomic<int64_t> Mapped{0}; // set by Qt's xcb reader thread

void Report(int64_t start, int64_t end) {
    if (Reported)
        return;
    Reported = true;
    CALLGRIND_DUMP_STATS_AT("to the mark");
    const char* fd = std::getenv("BENCH_MARK_FD");
    if (!fd)
        return;
    char line[128];
    const int length = std::snprintf(
        line, sizeof line, "%lld %lld %lld %lld %lld\n", static_cast<long long>(start),
        static_cast<long long>(end), static_cast<long long>(Loaded),
        static_cast<long long>(ExecBegun), static_cast<long long>(Mapped.load()));
    if (write(std::atoi(fd), line, std::size_t(length)) != length)
        std::perror("discovery observer");
}

bool MarkIdle() {
    const char* mark = std::getenv("BENCH_MARK");
    return mark && std::string_view(mark) == "idle";
}

template <class Function> Function Next(const char* name) {
    void* real = dlsym(RTLD_NEXT, name);
    if (!real) {
        std::fprintf(stderr, "discovery observer: %s not found\n", name);
        std::abort();
    }
    return reinterpret_cast<Function>(real);
}

// An event as libxcb returns it: its first byte is the type, with the top bit set for one sent by
// another client.
struct TXcbEvent {
    uint8_t responseType;
};
constexpr uint8_t XcbMapNotify = 19;

TXcbEvent* NoteMapped(TXcbEvent* event) {
    if (event && (event->responseType & 0x7f) == XcbMapNotify && Mapped.load() == 0)
        Mapped.store(Now());
    return event;
}

} // namespace

// The calls with which Qt's xcb plugin takes events from libxcb.
extern "C" TXcbEvent* xcb_wait_for_event(void* connection) {
    static const auto Original = Next<TXcbEvent* (*)(void*)>("xcb_wait_for_event");
    return NoteMapped(Original(connection));
}

extern "C" TXcbEvent* xcb_poll_for_event(void* connection) {
    static const auto Original = Next<TXcbEvent* (*)(void*)>("xcb_poll_for_event");
    return NoteMapped(Original(connection));
}

extern "C" TXcbEvent* xcb_poll_for_queued_event(void* connection) {
    static const auto Original = Next<TXcbEvent* (*)(void*)>("xcb_poll_for_queued_event");
    return NoteMapped(Original(connection));
}

uint32_t InPortL(uint32_t Port) {
    static const auto Original = Next<uint32_t (*)(uint32_t)>("_Z7InPortLj");
    if (FirstRead == 0) {
        FirstRead = Now();
        CALLGRIND_DUMP_STATS_AT("to the first read");
    }
    return Original(Port);
}

void QStatusBar::showMessage(const QString& text, int timeout) {
    using Real = void (*)(QStatusBar*, const QString&, int);
    static const auto Original = Next<Real>("_ZN10QStatusBar11showMessageERK7QStringi");
    Original(this, text, timeout);
    // Discovery reads before it ends; on its way it shows "Scanning for busses…" and "Found …h
    // busses, Scanning for devices…", and any other text ends it.
    if (FirstRead != 0 && !text.startsWith(QStringLiteral("Scanning for busses")) &&
        !text.endsWith(QStringLiteral("Scanning for devices…")))
        Report(FirstRead, Now());
}

int QApplication::exec() {
    static const auto Original = Next<int (*)()>("_ZN12QApplication4execEv");
    ExecBegun = Now();
    CALLGRIND_DUMP_STATS_AT("to exec begun");
    if (MarkIdle())
        QTimer::singleShot(0, [] {
            const int64_t idle = Now();
            Report(idle, idle);
        });
    return Original();
}
