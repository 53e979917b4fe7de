/*
 * Turns stop signals into a value a loop can poll. BlockStopSignals must run first: it fills
 * g_blocked, the set PendingStopSignal takes a signal from and later unblocks.
 */
#include "cli/stop_signals.h"

#include <signal.h>

#include <atomic>
#include <ctime>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t g_blocked;
std::atomic<int> g_arrived{0};

}  // namespace

void BlockStopSignals() {
    sigemptyset(&g_blocked);
    for (int signal : kStopSignals) {
        struct sigaction current {};
        // An ignored signal stays out of the set, so it is never reported or reset below.
        if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        sigaddset(&g_blocked, signal);
    }
    pthread_sigmask(SIG_BLOCK, &g_blocked, nullptr);
}

int PendingStopSignal() {
    if (int arrived = g_arrived.load()) return arrived;
    const timespec now{0, 0};
    // The zero timeout makes this a poll: with nothing pending it returns -1 at once.
    int signal = sigtimedwait(&g_blocked, nullptr, &now);
    if (signal <= 0) return 0;
    g_arrived.store(signal);
    for (int other : kStopSignals) {
        if (sigismember(&g_blocked, other)) ::signal(other, SIG_DFL);
    }
    // Unblocked only after the defaults are back, so another signal already pending ends the
    // process here.
    pthread_sigmask(SIG_UNBLOCK, &g_blocked, nullptr);
    return signal;
}

const char* StopSignalName(int signal) {
    switch (signal) {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
