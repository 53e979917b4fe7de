#pragma once
// A real OpenSSH server of the test's own on 127.0.0.1 (a free port), for the remote-folder
// tests. It has a host key of its own and accepts one user key of the test's own; HOME points at
// a folder of the fixture while it lives, with ~/.ssh/config, the user key and known_hosts, and
// no ssh-agent is reachable, so nothing of the real user's ssh setup is read or touched.
//
//   SshdServer sshd;
//   ASSERT_TRUE(sshd.Running()) << sshd.Log();
//   TempFolder temp;
//   std::string url = sshd.Url(temp.Path("dst"));  // "sftp://twinfold-test/tmp/.../dst"
//
// The alias "twinfold-test" of ~/.ssh/config names 127.0.0.1, the port, the user and the key;
// DirectUrl spells host and port out instead (the key is then found as ~/.ssh/id_ed25519). The
// server runs as the user of the test (root in CI); the files of the remote tree are on the local
// disk, so a test checks the result there directly.

#include <sys/types.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tree_fixture.h"

class SshdServer {
public:
    struct Options {
        bool hostKeyKnown = true;  // known_hosts holds the server's key from the start
        // SFTP requests the server refuses while still offering them ("fsync,posix-rename":
        // sftp-server's -P), as a server set up to deny them does.
        std::string deniedRequests;
        int maxSessions = 100;  // channels per connection (sshd's MaxSessions)
    };
    SshdServer();
    explicit SshdServer(Options options);
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    static constexpr const char* kAlias = "twinfold-test";

    bool Running() const { return running_; }
    // What went wrong when it does not run, and the server's own log lines.
    std::string Log() const;
    int Port() const { return port_; }
    std::string User() const { return user_; }
    const std::string& Home() const { return home_; }
    std::string KnownHostsPath() const { return home_ + "/.ssh/known_hosts"; }

    // The remote folder at an absolute local path through the config alias, or with host and
    // port spelled out.
    std::string Url(const std::string& path) const;
    std::string DirectUrl(const std::string& path) const;

    // The server's key as known_hosts and ssh-keygen print it ("SHA256:...").
    std::string HostKeyFingerprint() const;
    // A new host key; the running server is restarted with it (known_hosts keeps the old one).
    bool ReplaceHostKey();
    // known_hosts is emptied or given the server's current key.
    void ForgetHostKey();
    void RememberHostKey();
    // The user key is no longer (or again) accepted.
    void DenyUserKey();
    void AllowUserKey();

    void Stop();
    bool Restart();  // same port and host key; true when it listens again
    // Kills the server's per-connection processes (every open connection breaks); the server
    // keeps listening. The number of processes killed.
    int KillConnections();
    // Stops (SIGSTOP) or resumes the per-connection processes: a server that has gone silent.
    int PauseConnections();
    int ResumeConnections();

private:
    std::vector<pid_t> ConnectionProcesses() const;
    bool Start();
    bool WaitListening();
    void WriteClientSetup();

    TempFolder folder_;
    std::string home_, user_, hostKey_, config_;
    int port_ = 0;
    bool running_ = false;
    std::string error_;
    std::unique_ptr<ChildProcess> server_;
    std::unique_ptr<ScopedEnv> homeEnv_, agentEnv_;
};
