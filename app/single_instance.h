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
//   SingleInstance instance(DataFolder());
//   if (instance.Claim() == SingleInstance::Role::Later) {
//       return instance.HandOver(arguments) ? 0 : 1;
//   }
//   instance.Listen();
//   QObject::connect(&instance, &SingleInstance::LaterStart, ...);  // a later start's arguments

#include <QObject>
#include <chrono>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        First,      // no other copy runs for the data folder: this one holds the lock
        Later,      // another copy holds it
        Unguarded,  // no private runtime folder: the copy runs without the guard
    };
    static constexpr std::chrono::milliseconds DEFAULT_HAND_OVER_LIMIT{15000};

    explicit SingleInstance(const std::string& dataFolder, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role Claim();
    // First: accepts later starts from now on. False when the socket cannot be made.
    bool Listen();
    // Later: gives the arguments to the running copy and waits until it has taken them (the
    // first copy may still be starting). False when it did not within the limit.
    bool HandOver(const std::vector<std::string>& arguments,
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

private:
    void Accept();
    void Read(QLocalSocket* socket);

    std::string name_;  // the file names' stem, or empty
    std::string folder_;
    int lock_ = -1;
    QLocalServer* server_ = nullptr;
    std::string reason_;
};
