/*
 * Lets one process per data folder hold a file lock, and has later ones pass it their arguments
 * over a local socket. Claim decides the role: the holder goes on to Listen, a later process to
 * HandOver, where it waits for a one-byte answer. In the holder, Accept checks the peer and Read
 * collects the message, which is answered at once or, during start-up, held until
 * SetStarting(false) or TellStarting. Lock and socket share one name derived from the folder, so
 * both sides find each other.
 */
#include "app/single_instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QLocalServer>
#include <QLocalSocket>
#include <QtEndian>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// A message: the length of the rest (32 bits, big-endian), then each argument followed by a
// NUL. The first copy answers with one byte: TAKEN once it has taken them, STARTING when it is
// still starting and leaves them.
constexpr quint32 MAX_MESSAGE = 1u << 20;
constexpr qsizetype LENGTH_SIZE = 4;
constexpr char TAKEN = 1;
constexpr char STARTING = 2;
constexpr milliseconds RETRY_PAUSE{100};

std::string Errno(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

// Uses lstat, so a symbolic link is refused even if it leads to a suitable folder. Mode 0700
// passes; 0750 fails, because 0750 & 077 leaves 050.
bool IsPrivateFolder(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           (info.st_mode & 077) == 0;
}

// The same name for every spelling of the folder.
std::string NameFor(const std::string& dataFolder) {
    // Fails for a folder that does not exist, and the spelling as given is hashed then. The name
    // can therefore change once the folder has been created.
    char* real = realpath(dataFolder.c_str(), nullptr);
    std::string canonical = real ? real : dataFolder;
    std::free(real);
    QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromStdString(canonical), QCryptographicHash::Sha256);
    // Sixteen hex digits are 8 bytes of the hash; a short name helps the socket path fit the 108
    // bytes of a Linux socket address.
    return "twinfold-" + hash.toHex().left(16).toStdString();
}

// The arguments "a" and "bc" make a body of 5 bytes, sent as 00 00 00 05, a, NUL, b, c, NUL. An
// empty argument is a lone NUL and survives the trip.
QByteArray Encode(const std::vector<std::string>& arguments) {
    QByteArray body;
    for (const std::string& argument : arguments) {
        body.append(argument.data(), static_cast<qsizetype>(argument.size()));
        body.append('\0');
    }
    QByteArray message(LENGTH_SIZE, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

// An argument counts only when its NUL is found; bytes after the last NUL are dropped.
std::vector<std::string> Decode(const QByteArray& body) {
    std::vector<std::string> arguments;
    qsizetype start = 0;
    for (qsizetype i = 0; i < body.size(); ++i) {
        if (body[i] != '\0') continue;
        arguments.push_back(body.mid(start, i - start).toStdString());
        start = i + 1;
    }
    return arguments;
}

// Never negative, because Qt's wait functions take -1 as no time limit.
int Remaining(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
    return static_cast<int>(std::max<long long>(left, 0));
}

}  // namespace

SingleInstance::SingleInstance(const std::string& dataFolder, QObject* parent)
    : QObject(parent), name_(NameFor(dataFolder)), folder_(RuntimeFolder()) {}

SingleInstance::~SingleInstance() {
    // Closed while the lock is still held. Otherwise the next copy could claim the lock and
    // listen, and then lose its new socket file to this removal.
    if (server_) server_->close();  // removes the socket file
    if (lock_ >= 0) close(lock_);
}

std::string SingleInstance::RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime)) return runtime;
    std::string own = "/tmp/twinfold-" + std::to_string(geteuid());
    mkdir(own.c_str(), 0700);  // an existing one is checked like a new one
    return IsPrivateFolder(own) ? own : std::string();
}

std::string SingleInstance::SocketPath(const std::string& dataFolder) {
    std::string folder = RuntimeFolder();
    return folder.empty() ? std::string() : folder + "/" + NameFor(dataFolder) + ".socket";
}

SingleInstance::Role SingleInstance::Claim() {
    if (folder_.empty()) {
        reason_ = "no private runtime folder (XDG_RUNTIME_DIR or /tmp/twinfold-<uid>)";
        return Role::Unguarded;
    }
    std::string path = folder_ + "/" + name_ + ".lock";
    // Not inherited by programs started from here (the browser), which would keep it held.
    lock_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_ < 0) {
        reason_ = Errno(path.c_str());
        return Role::Unguarded;
    }
    // The lock lasts as long as the descriptor, so lock_ stays open for the life of the object.
    if (flock(lock_, LOCK_EX | LOCK_NB) == 0) return Role::First;
    // Only EWOULDBLOCK means that another process holds the lock; other errors leave the program
    // unguarded. errno is read here before close can change it.
    bool held = errno == EWOULDBLOCK;
    reason_ = Errno(path.c_str());
    close(lock_);
    lock_ = -1;
    return held ? Role::Later : Role::Unguarded;
}

bool SingleInstance::Listen() {
    // Only the lock holder may go on, since the next step deletes whatever socket file is there.
    if (lock_ < 0 || server_) return false;
    QString path = QString::fromStdString(folder_ + "/" + name_ + ".socket");
    QLocalServer::removeServer(path);  // left by a copy that died; the lock says none runs
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        reason_ = server_->errorString().toStdString();
        delete server_;
        server_ = nullptr;
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &SingleInstance::Accept);
    return true;
}

void SingleInstance::Accept() {
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        // Only the same user hands over a start.
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(static_cast<int>(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                       &size) != 0 ||
            peer.uid != geteuid()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // Data may have arrived before readyRead was connected; an incomplete message just waits
        // for the next signal.
        Read(socket);
    }
}

void SingleInstance::Read(QLocalSocket* socket) {
    if (socket->bytesAvailable() < LENGTH_SIZE) return;
    // Peeking leaves the length in the buffer, so each call starts from the same four bytes until
    // the whole message is there.
    quint32 length = qFromBigEndian<quint32>(socket->peek(LENGTH_SIZE).constData());
    if (length > MAX_MESSAGE) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < LENGTH_SIZE + static_cast<qsizetype>(length)) return;
    socket->read(LENGTH_SIZE);
    std::vector<std::string> arguments = Decode(socket->read(length));
    if (starting_) {
        // Left unanswered for now: the later start keeps waiting in HandOver until its own limit
        // runs out.
        held_.push_back({socket, std::move(arguments)});
        emit AskedWhileStarting();
        return;
    }
    // Answered before the signal, so slow slots do not use up the later start's time limit.
    Reply(socket, TAKEN);
    emit LaterStart(arguments);
}

void SingleInstance::Reply(QLocalSocket* socket, char answer) {
    socket->write(&answer, 1);
    socket->flush();
    // Bytes still unsent are written before the connection closes, and the disconnected signal
    // then deletes the socket.
    socket->disconnectFromServer();
}

void SingleInstance::SetStarting(bool starting) {
    starting_ = starting;
    if (starting) return;
    // Moved to a local list first, so a slot that leads back into this object cannot change the
    // list being walked.
    std::vector<HeldStart> held = std::move(held_);
    held_.clear();
    for (HeldStart& start : held) {
        if (!start.socket) continue;  // the later start is gone
        Reply(start.socket, TAKEN);
        emit LaterStart(start.arguments);
    }
}

// Turns the held starts away without emitting LaterStart. starting_ is unchanged, so requests that
// come afterwards are held again.
void SingleInstance::TellStarting() {
    std::vector<HeldStart> held = std::move(held_);
    held_.clear();
    for (HeldStart& start : held) {
        if (start.socket) Reply(start.socket, STARTING);
    }
}

SingleInstance::Answer SingleInstance::HandOver(const std::vector<std::string>& arguments,
                                                milliseconds limit) {
    std::string path = folder_.empty() ? std::string() : folder_ + "/" + name_ + ".socket";
    // One deadline covers connecting, writing and waiting for the answer, so the three share the
    // limit.
    Clock::time_point deadline = Clock::now() + limit;
    QLocalSocket socket;
    // The first copy listens once its window exists; until then the socket is missing or left
    // over from a copy before it.
    for (;;) {
        socket.connectToServer(QString::fromStdString(path));
        if (socket.waitForConnected(Remaining(deadline))) break;
        socket.abort();
        if (Remaining(deadline) == 0) {
            reason_ = "the running copy does not answer on " + path;
            return Answer::None;
        }
        // With 40 ms left the pause is 40 ms instead of 100, and one last attempt follows it.
        std::this_thread::sleep_for(std::min(RETRY_PAUSE, milliseconds(Remaining(deadline))));
    }
    socket.write(Encode(arguments));
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(Remaining(deadline))) break;
    }
    char answer = 0;
    // Ends at the first byte, at a disconnect or at the deadline.
    while (socket.bytesAvailable() == 0 && socket.waitForReadyRead(Remaining(deadline))) {
    }
    if (socket.read(&answer, 1) == 1 && answer == STARTING) {
        reason_ = "the running copy is still starting";
        return Answer::Starting;
    }
    // Still 0 when nothing arrived, so silence, a closed connection and an unknown byte all count
    // as no answer.
    if (answer != TAKEN) {
        reason_ = "the running copy did not take the arguments";
        return Answer::None;
    }
    return Answer::Taken;
}
