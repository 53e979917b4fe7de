// The server's key against known_hosts, as ssh does with StrictHostKeyChecking=accept-new when
// accepting is asked for, and =yes otherwise.
#include <string>

#include "remote/ssh_session.h"

namespace {

// "SHA256:..." as ssh and ssh-keygen -l print it.
std::string Fingerprint(ssh_key key) {
    unsigned char* hash = nullptr;
    size_t length = 0;
    // The library allocates both the hash and its text, so each is released here after the text is
    // copied. A failed hash gives an empty fingerprint, which does not stop the check itself.
    if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return "";
    char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
    ssh_clean_pubkey_hash(&hash);
    std::string fingerprint = text ? text : "";
    ssh_string_free_char(text);
    return fingerprint;
}

// How known_hosts and ssh-keygen -R name the host: "nas", or "[nas]:2222" off port 22.
std::string KnownHostsName(ssh_session session) {
    char* host = nullptr;
    ssh_options_get(session, SSH_OPTIONS_HOST, &host);
    std::string name = host ? host : "";
    ssh_string_free_char(host);
    // Stays 22 if the session reports no port.
    unsigned int port = 22;
    ssh_options_get_port(session, &port);
    return port == 22 ? name : "[" + name + "]:" + std::to_string(port);
}

}  // namespace

// Returns true only for a key that known_hosts already holds or that was just added to it. Each
// refusal fills in failure and message, and the fingerprint is set on success too, once the server
// has sent a key.
bool CheckHostKey(ssh_session session, const ConnectOptions& options, ConnectResult& result) {
    ssh_key key = nullptr;
    if (ssh_get_server_publickey(session, &key) != SSH_OK) {
        result.failure = ConnectFailure::UNREACHABLE;
        result.message = std::string("the server sent no host key: ") + ssh_get_error(session);
        return false;
    }
    result.fingerprint = Fingerprint(key);
    // Fingerprint and type are taken before the key is freed, as the messages below need both.
    std::string type = ssh_key_type_to_char(ssh_key_type(key));
    ssh_key_free(key);

    std::string name = KnownHostsName(session);
    switch (ssh_session_is_known_server(session)) {
        case SSH_KNOWN_HOSTS_OK:
            return true;
        // The host has no entry, or the known_hosts file does not exist; both count as a first
        // contact.
        case SSH_KNOWN_HOSTS_UNKNOWN:
        case SSH_KNOWN_HOSTS_NOT_FOUND:
            if (options.acceptNewHostKey) {
                // The key counts as accepted only once it is recorded. If it cannot be written the
                // connection is refused, since the next one would meet an unknown host again.
                if (ssh_session_update_known_hosts(session) == SSH_OK) return true;
                result.failure = ConnectFailure::UNREACHABLE;
                result.message = "cannot add the host key of " + name +
                                 " to ~/.ssh/known_hosts: " + ssh_get_error(session);
                return false;
            }
            result.failure = ConnectFailure::HOST_KEY_UNKNOWN;
            result.message = "the host key of " + name + " is not known (" + type + " key " +
                             result.fingerprint +
                             "). Check the fingerprint with the server's administrator, then "
                             "accept it once with twinfold-sync --accept-new-host-key (or by "
                             "logging in with ssh).";
            return false;
        // A different key, or one of another type than the recorded one. acceptNewHostKey is not
        // consulted here: it covers first contacts only, so the old entry has to be removed before
        // a new key can be accepted.
        case SSH_KNOWN_HOSTS_CHANGED:
        case SSH_KNOWN_HOSTS_OTHER:
            result.failure = ConnectFailure::HOST_KEY_CHANGED;
            result.message =
                "the host key of " + name + " has CHANGED (now " + type + " key " +
                result.fingerprint +
                "): someone may be intercepting the connection, or the server was set up anew. "
                "Refused. If the change is expected, remove the old key with ssh-keygen -R '" +
                name + "' and accept the new one with twinfold-sync --accept-new-host-key.";
            return false;
        // An unexpected status is refused like an error, so no result lets a connection through by
        // default.
        case SSH_KNOWN_HOSTS_ERROR:
        default:
            result.failure = ConnectFailure::UNREACHABLE;
            result.message = "cannot check the host key of " + name + ": " + ssh_get_error(session);
            return false;
    }
}
