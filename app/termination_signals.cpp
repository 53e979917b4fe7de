/*
 * Carries signals into the event loop: OnSignal writes the number to a pipe, the notifier wakes
 * the loop, and Arrived reads it back for the callback. The pipe is global because a signal
 * handler is given no object. It has to exist before the handlers are installed and to outlast
 * them.
 */
#include "app/termination_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace {

constexpr int SIGNALS[] = {SIGTERM, SIGINT, SIGHUP};
int pipeFds[2] = {-1, -1};
struct sigaction previous[3];

void OnSignal(int number) {
    // The interrupted code may still need errno, which write can change.
    int saved = errno;
    unsigned char byte = static_cast<unsigned char>(number);
    ssize_t written = write(pipeFds[1], &byte, 1);  // a full pipe already holds a wake-up
    (void)written;
    errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> callback, QObject* parent)
    : QObject(parent), callback_(std::move(callback)) {
    // Without a pipe no handler is installed, and the null notifier_ tells the destructor there is
    // nothing to undo.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TerminationSignals::Arrived);
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(SIGNALS); ++i) sigaction(SIGNALS[i], &action, &previous[i]);
}

TerminationSignals::~TerminationSignals() {
    if (!notifier_) return;
    for (size_t i = 0; i < std::size(SIGNALS); ++i) sigaction(SIGNALS[i], &previous[i], nullptr);
    delete notifier_;
    close(pipeFds[0]);
    close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
}

void TerminationSignals::Arrived() {
    unsigned char byte = 0;
    // Reads until the non-blocking pipe is empty, one callback per byte.
    while (read(pipeFds[0], &byte, 1) == 1) {
        if (callback_) callback_(byte);
    }
}
