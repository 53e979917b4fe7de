#pragma once
// One running copy of the program per user and data folder. Two copies would start the same
// timed tasks into the same folders at once, so a later start (the user launching the program
// while the copy started at log-in runs hidden) hands its arguments to the running copy and
// ends.
//
// The first copy holds a lock on a file in the user's private runtime folder for as long as it
// runs, and listens on a local socket beside it; both are named after the data folder. The
// lock decides, so two copies starting at the same moment cannot both become the first.
//
// The first copy listens from its start on. A later start that comes while it is still starting
// waits until the start is over, unless the copy tells it at once that it is still starting:
// the program does so when a message box of its start waits for the user (who may not see it
// behind other windows), and brings that box to the front.
//
//   SingleInstance instance(DataFolder());
//   if (instance.Claim() == SingleInstance::Role::Later) {
//       return instance.HandOver(arguments) == SingleInstance::Answer::Taken ? 0 : 1;
//   }
//   instance.Listen();
//   instance.SetStarting(true);
//   QObject::connect(&instance, &SingleInstance::AskedWhileStarting, [&] {
//       ... // a message box waits: to the front, and
//       instance.TellStarting();
//   });
//   ... // the start
//   QObject::connect(&instance, &SingleInstance::LaterStart, ...);  // a later start's arguments
//   instance.SetStarting(false);  // the later starts held meanwhile are taken now

#include <QLocalSocket>
#include <QObject>
#include <QPointer>
#include <chrono>
#include <string>
#include <vector>

class QLocalServer;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // no other copy runs for the data folder: this one holds the lock
        Later,      // another copy holds it
        Unguarded,  // no private runtime folder: the copy runs without the guard
    };
    enum class Answer {
        Taken,     // the running copy took the arguments
        Starting,  // it is still starting and did not take them (its message came to the front)
        None,      // no answer within the limit (Reason says why)
    };
    static constexpr std::chrono::milliseconds DEFAULT_HAND_OVER_LIMIT{15000};

    explicit SingleInstance(const std::string& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role Claim();
    // First: accepts later starts from now on. False when the socket cannot be made.
    bool Listen();
    // First: while starting, a later start is held (it waits for an answer) and
    // AskedWhileStarting is emitted. Set back, the held starts are taken, each with LaterStart.
    // Not starting unless set.
    void SetStarting(bool starting);
    // Answers the held later starts that this copy is still starting, without their arguments:
    // they end at once (HandOver gives Answer::Starting).
    void TellStarting();
    // Later: gives the arguments to the running copy and waits for its answer (the first copy
    // may not listen yet), at most for the limit.
    Answer HandOver(const std::vector<std::string>& arguments,
                    std::chrono::milliseconds limit = DEFAULT_HAND_OVER_LIMIT);

    // The user's private runtime folder ($XDG_RUNTIME_DIR, else /tmp/twinfold-<uid>, made
    // owner-only); empty when neither is a folder of this user's alone.
    static std::string RuntimeFolder();
    // The socket of the copy for that data folder (empty without a runtime folder).
    static std::string SocketPath(const std::string& dataFolder);
    const std::string& Reason() const { return reason_; }  // why Claim or HandOver failed

signals:
    // A later start handed over its arguments (in their order, the program name left out).
    void LaterStart(const std::vector<std::string>& arguments);
    // A later start came while this copy was starting; it is held.
    void AskedWhileStarting();

private:
    struct HeldStart {
        QPointer<QLocalSocket> socket;  // null once the later start has gone
        std::vector<std::string> arguments;
    };

    void Accept();
    void Read(QLocalSocket* socket);
    static void Reply(QLocalSocket* socket, char answer);

    std::string name_;  // the file names' stem, or empty
    std::string folder_;
    int lock_ = -1;
    QLocalServer* server_ = nullptr;
    bool starting_ = false;
    std::vector<HeldStart> held_;
    std::string reason_;
};
