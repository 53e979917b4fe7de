#pragma once
// The steps of making an SSH connection with libssh: the session's options from the folder's
// URL and the user's ssh configuration, the connection itself, the host key's check against
// known_hosts and the authentication with the user's keys. Each step fills result and returns
// false when it fails.

#include <libssh/libssh.h>

#include "remote/sftp_client.h"

// A connected session (the handshake done), or null. The ssh folder is $HOME/.ssh when HOME is
// set (libssh would take the account's home folder), so that a HOME of its own holds a whole
// setup: config, known_hosts and keys.
// With a guard, the TCP connection is made here and watched by it (unless a proxy command
// makes the way).
ssh_session ConnectSession(const RemoteUrl& url, const ConnectOptions& options,
                           ConnectResult& result, OpeningGuard* guard = nullptr);
bool CheckHostKey(ssh_session session, const ConnectOptions& options, ConnectResult& result);
// With the keys of ssh-agent and the key files (the defaults and IdentityFile); never a password.
bool Authenticate(ssh_session session, ConnectResult& result);

// "nas" or "nas (192.168.1.5 port 2222)" for messages: as written and where it leads.
std::string DescribeHost(ssh_session session, const std::string& written);
