/*
 * Opens an SSH session from a URL and the user's ssh configuration, and logs in with public keys.
 * ConnectSession sets the options, makes the TCP connection itself when a guard is given and no
 * proxy command is set, and lets libssh do the handshake; Authenticate then works on the session
 * it returns. The guard shares the current socket and a stop flag between threads under one lock,
 * so that Cancel can break off a blocked connect or handshake. A watched socket must be unwatched
 * before it is closed. Failures leave their kind and a message in ConnectResult.
 */
#include "remote/ssh_session.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace {

// Copies the text so that libssh's own allocation can be freed. An unset option and a failed
// lookup both give an empty string.
std::string OptionText(ssh_session session, ssh_options_e option) {
    char* value = nullptr;
    if (ssh_options_get(session, option, &value) != SSH_OK || !value) return "";
    std::string text = value;
    ssh_string_free_char(value);
    return text;
}

// The constant false lets a bool function fail in one return statement.
bool Fail(ConnectResult& result, ConnectFailure failure, std::string message) {
    result.failure = failure;
    result.message = std::move(message);
    return false;
}

// A TCP connection to host and port within timeoutSeconds, blocking and without delay
// (TCP_NODELAY), watched by guard from the moment it exists; -1 with why in `why`.
int ConnectTcp(const std::string& host, unsigned int port, int timeoutSeconds, OpeningGuard& guard,
               std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = getaddrinfo(host.c_str(), service.c_str(), &hints, &found)) {
        why = gai_strerror(failed);
        return -1;
    }
    // One deadline covers all addresses: with 30 seconds, a first address that fails after 20
    // leaves 10 for the rest. The name lookup above is not counted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int connected = -1;
    // Each failed attempt overwrites this, so the caller is told about the last address tried.
    why = "no address";
    for (addrinfo* address = found; address && connected < 0; address = address->ai_next) {
        // Non-blocking, so that connect returns at once and poll can limit the wait; the flag is
        // cleared again once connected.
        int fd = socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                        address->ai_protocol);
        if (fd < 0) {
            why = std::strerror(errno);
            continue;
        }
        // A Cancel that ran before this call could not shut down a socket it did not know, so
        // Watch reports it here and the loop ends.
        if (!guard.Watch(fd)) {
            close(fd);
            why = "interrupted";
            break;
        }
        int error = connect(fd, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // The socket turns writable whether the connect worked or failed; SO_ERROR then puts 0
            // or the errno of the failure into error.
            pollfd wait{fd, POLLOUT, 0};
            // Once earlier addresses have used up the time, left is negative, which poll would
            // take as no limit at all. Clamped to 0, it only checks once.
            const int ready = poll(&wait, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            socklen_t size = sizeof error;
            if (ready == 0) {
                error = ETIMEDOUT;
            } else if (ready < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                error = errno;
            }
        }
        if (error == 0) {
            const int flags = fcntl(fd, F_GETFL);
            int noDelay = 1;
            if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) != 0) {
                error = errno;
            }
        }
        // A stop during the attempt discards even a working connection. The loop may then open a
        // socket for the next address, but Watch refuses it before any connect.
        if (error == 0 && !guard.Cancelled()) {
            connected = fd;
        } else {
            guard.Watch(-1);
            close(fd);
            why = guard.Cancelled() ? "interrupted" : std::strerror(error);
        }
    }
    freeaddrinfo(found);
    return connected;
}

}  // namespace

// Flag and socket change under the lock Watch takes, so either this call sees the socket or the
// later Watch sees the flag. The socket is shut down, not closed: blocked calls on it wake up, and
// the descriptor still belongs to whoever opened it.
void OpeningGuard::Cancel() {
    std::lock_guard lock(lock_);
    cancelled_ = true;
    if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

bool OpeningGuard::Cancelled() const {
    std::lock_guard lock(lock_);
    return cancelled_;
}

// Replaces the socket watched before; -1 watches none. The socket is stored even after a stop, and
// false tells the caller to give it up.
bool OpeningGuard::Watch(int socket) {
    std::lock_guard lock(lock_);
    socket_ = socket;
    return !cancelled_;
}

// Adds the real target only where it differs from what was written: "nas" configured as host
// nas.lan on port 2222 gives "nas (nas.lan port 2222)".
std::string DescribeHost(ssh_session session, const std::string& written) {
    std::string host = OptionText(session, SSH_OPTIONS_HOST);
    unsigned int port = 22;
    ssh_options_get_port(session, &port);
    if (host == written && port == 22) return written;
    return written + " (" + host + " port " + std::to_string(port) + ")";
}

// The caller owns the session returned. On nullptr the session is already freed and result says
// why.
ssh_session ConnectSession(const RemoteUrl& url, const ConnectOptions& options,
                           ConnectResult& result, OpeningGuard* guard) {
    ssh_session session = ssh_new();
    if (!session) {
        Fail(result, ConnectFailure::UNREACHABLE, "cannot make an SSH session (out of memory)");
        return nullptr;
    }
    // Set before the configuration is parsed, because its Host blocks are matched against this
    // name.
    bool ok = ssh_options_set(session, SSH_OPTIONS_HOST, url.host.c_str()) == SSH_OK;
    if (const char* home = std::getenv("HOME"); ok && home && *home) {
        ok = ssh_options_set(session, SSH_OPTIONS_SSH_DIR, (std::string(home) + "/.ssh").c_str()) ==
             SSH_OK;
    }
    // ~/.ssh/config (and the system's): HostName, Port, User, IdentityFile, ProxyJump, ...
    ok = ok && ssh_options_parse_config(session, nullptr) == SSH_OK;
    // What the URL spells out wins over the configuration.
    if (ok && !url.user.empty()) {
        ok = ssh_options_set(session, SSH_OPTIONS_USER, url.user.c_str()) == SSH_OK;
    }
    // Port 0 means the URL names none, so the configured or default port stands.
    if (ok && url.port != 0) {
        unsigned int port = static_cast<unsigned int>(url.port);
        ok = ssh_options_set(session, SSH_OPTIONS_PORT, &port) == SSH_OK;
    }
    long timeout = options.timeoutSeconds > 0 ? options.timeoutSeconds : 30;
    ok = ok && ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK;
    // Without it the tail of a request waits for the server's delayed acknowledgement (up to
    // 40 ms on Linux) whenever the previous one is not acknowledged yet.
    int noDelay = 1;
    ok = ok && ssh_options_set(session, SSH_OPTIONS_NODELAY, &noDelay) == SSH_OK;
    if (!ok) {
        // The text of ssh_get_error lives in the session, so the message is built before ssh_free.
        Fail(result, ConnectFailure::UNREACHABLE,
             "the ssh options for " + url.host + " are not usable: " + ssh_get_error(session));
        ssh_free(session);
        return nullptr;
    }
    // With a proxy command there is no TCP connection to make here; libssh starts the command
    // itself, and the guard has no socket to watch.
    if (guard && OptionText(session, SSH_OPTIONS_PROXYCOMMAND).empty()) {
        // libssh takes the socket over (and closes it with the session).
        std::string why;
        unsigned int port = 22;
        ssh_options_get_port(session, &port);
        // Host and port are read back from the session, since the configuration may have replaced
        // what the URL says.
        int fd = ConnectTcp(OptionText(session, SSH_OPTIONS_HOST), port, static_cast<int>(timeout),
                            *guard, why);
        if (fd < 0 || ssh_options_set(session, SSH_OPTIONS_FD, &fd) != SSH_OK) {
            // The socket is still this function's to close if libssh did not accept it.
            if (fd >= 0) {
                guard->Watch(-1);
                close(fd);
            }
            Fail(result, ConnectFailure::UNREACHABLE,
                 "cannot connect to " + DescribeHost(session, url.host) + ": " + why);
            ssh_free(session);
            return nullptr;
        }
    }
    if (ssh_connect(session) != SSH_OK) {
        Fail(
            result, ConnectFailure::UNREACHABLE,
            "cannot connect to " + DescribeHost(session, url.host) + ": " + ssh_get_error(session));
        // ssh_free closes the socket given to libssh: a stop must not shut down whatever takes
        // its number next.
        if (guard) guard->Watch(-1);
        ssh_free(session);
        return nullptr;
    }
    // A socket made above stays watched, so a stop also reaches the login; it has to be unwatched
    // before the session is freed.
    return session;
}

bool Authenticate(ssh_session session, ConnectResult& result) {
    std::string user = OptionText(session, SSH_OPTIONS_USER);
    std::string host = OptionText(session, SSH_OPTIONS_HOST);
    // A "none" request first: some servers want it before they list the methods.
    int answer = ssh_userauth_none(session, nullptr);
    if (answer == SSH_AUTH_SUCCESS) return true;
    // Skipped after an error, as the connection is gone. No passphrase is passed, so an encrypted
    // key has to come through the agent.
    if (answer != SSH_AUTH_ERROR) answer = ssh_userauth_publickey_auto(session, nullptr, nullptr);
    if (answer == SSH_AUTH_SUCCESS) return true;
    if (answer == SSH_AUTH_ERROR) {
        return Fail(
            result, ConnectFailure::UNREACHABLE,
            "the connection to " + host + " broke while logging in: " + ssh_get_error(session));
    }
    // Any other answer ends here, including a partial success where the server wants a further
    // method after the key.
    return Fail(result, ConnectFailure::AUTH_DENIED,
                user + "@" + host +
                    " accepted none of the keys offered (ssh-agent, ~/.ssh/id_* and the "
                    "IdentityFile lines of ~/.ssh/config). Add your public key to the server's "
                    "~/.ssh/authorized_keys (ssh-copy-id); a key with a passphrase must be in "
                    "ssh-agent (ssh-add). Passwords are never used.");
}
