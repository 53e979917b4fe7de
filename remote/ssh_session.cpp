#include "remote/ssh_session.h"

#include <cstdlib>

namespace {

std::string OptionText(ssh_session session, ssh_options_e option) {
    char* value = nullptr;
    if (ssh_options_get(session, option, &value) != SSH_OK || !value) return "";
    std::string text = value;
    ssh_string_free_char(value);
    return text;
}

bool Fail(ConnectResult& result, ConnectFailure failure, std::string message) {
    result.failure = failure;
    result.message = std::move(message);
    return false;
}

}  // namespace

std::string DescribeHost(ssh_session session, const std::string& written) {
    std::string host = OptionText(session, SSH_OPTIONS_HOST);
    unsigned int port = 22;
    ssh_options_get_port(session, &port);
    if (host == written && port == 22) return written;
    return written + " (" + host + " port " + std::to_string(port) + ")";
}

ssh_session ConnectSession(const RemoteUrl& url, const ConnectOptions& options,
                           ConnectResult& result) {
    ssh_session session = ssh_new();
    if (!session) {
        Fail(result, ConnectFailure::UNREACHABLE, "cannot make an SSH session (out of memory)");
        return nullptr;
    }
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
    if (ok && url.port != 0) {
        unsigned int port = static_cast<unsigned int>(url.port);
        ok = ssh_options_set(session, SSH_OPTIONS_PORT, &port) == SSH_OK;
    }
    long timeout = options.timeoutSeconds > 0 ? options.timeoutSeconds : 30;
    ok = ok && ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK;
    if (!ok) {
        Fail(result, ConnectFailure::UNREACHABLE,
             "the ssh options for " + url.host + " are not usable: " + ssh_get_error(session));
        ssh_free(session);
        return nullptr;
    }
    if (ssh_connect(session) != SSH_OK) {
        Fail(
            result, ConnectFailure::UNREACHABLE,
            "cannot connect to " + DescribeHost(session, url.host) + ": " + ssh_get_error(session));
        ssh_free(session);
        return nullptr;
    }
    return session;
}

bool Authenticate(ssh_session session, ConnectResult& result) {
    std::string user = OptionText(session, SSH_OPTIONS_USER);
    std::string host = OptionText(session, SSH_OPTIONS_HOST);
    // A "none" request first: some servers want it before they list the methods.
    int answer = ssh_userauth_none(session, nullptr);
    if (answer == SSH_AUTH_SUCCESS) return true;
    if (answer != SSH_AUTH_ERROR) answer = ssh_userauth_publickey_auto(session, nullptr, nullptr);
    if (answer == SSH_AUTH_SUCCESS) return true;
    if (answer == SSH_AUTH_ERROR) {
        return Fail(
            result, ConnectFailure::UNREACHABLE,
            "the connection to " + host + " broke while logging in: " + ssh_get_error(session));
    }
    return Fail(result, ConnectFailure::AUTH_DENIED,
                user + "@" + host +
                    " accepted none of the keys offered (ssh-agent, ~/.ssh/id_* and the "
                    "IdentityFile lines of ~/.ssh/config). Add your public key to the server's "
                    "~/.ssh/authorized_keys (ssh-copy-id); a key with a passphrase must be in "
                    "ssh-agent (ssh-add). Passwords are never used.");
}
