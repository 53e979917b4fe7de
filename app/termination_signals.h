#pragma once
// SIGTERM, SIGINT and SIGHUP (log-out, shutdown, Ctrl+C in a terminal) handled in the event
// loop: the signal handler only writes the signal's number into a pipe, and the callback runs
// on the GUI thread between two events, so no statement of the database is ever cut off.
//
//   TerminationSignals termination([&](int) { frame.EndProgram(); });

#include <QObject>
#include <functional>

class QSocketNotifier;

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // One object at a time. The previous signal actions come back with its destruction.
    explicit TerminationSignals(std::function<void(int signal)> callback,
                                QObject* parent = nullptr);
    ~TerminationSignals() override;

private:
    void Arrived();

    std::function<void(int)> callback_;
    QSocketNotifier* notifier_ = nullptr;
};
