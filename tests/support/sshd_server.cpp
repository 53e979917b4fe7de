/*
 * Sets up keys, server configuration and client files in a temporary folder, then runs sshd as a
 * foreground child and polls its port until it sends an SSH greeting. Stopping, restarting and
 * changing the host key share one path that ends the connection processes before the listener.
 * Those processes are found as descendants of the server in /proc, which works only while the
 * server itself runs. HOME and SSH_AUTH_SOCK are changed for the whole test process while the
 * object lives.
 */
#include "tests/support/sshd_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

constexpr const char* kSshd = "/usr/sbin/sshd";  // sshd refuses to start from a relative path
constexpr const char* kKeygen = "/usr/bin/ssh-keygen";

// Runs a short helper program; its standard output, or nothing when it fails.
std::optional<std::string> RunTool(const std::vector<std::string>& arguments,
                                   const std::string& outputFolder) {
    ChildProcess tool;
    if (!tool.Start(kKeygen, arguments, {}, outputFolder)) return std::nullopt;
    if (tool.Wait(std::chrono::seconds(30)) != 0) return std::nullopt;
    return tool.Out();
}

// ssh-keygen asks before overwriting a key, so both old files are removed first. This lets a host
// key be replaced under the same path.
bool MakeKey(const std::string& path, const std::string& outputFolder) {
    std::remove(path.c_str());
    std::remove((path + ".pub").c_str());
    return RunTool({"-q", "-t", "ed25519", "-N", "", "-C", "twinfold-test", "-f", path},
                   outputFolder)
        .has_value();
}

// Binding to port 0 lets the kernel pick an unused port, which getsockname then reads back. The
// socket is closed again so that sshd can bind the number. Returns 0 when either call fails.
int FreePort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    close(s);
    return port;
}

// Whether an SSH server answers on the port with its greeting.
bool Greets(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    bool greets = false;
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        pollfd readable{s, POLLIN, 0};
        char banner[4] = {};
        // A successful connect only shows that something listens. The first four bytes must arrive
        // within 5 seconds and be "SSH-".
        greets = poll(&readable, 1, 5000) == 1 && read(s, banner, 4) == 4 &&
                 std::string(banner, 4) == "SSH-";
    }
    close(s);
    return greets;
}

// A process's /proc/PID/stat; empty once it has gone (a read can then fail with ESRCH, which
// would throw from a stream buffer).
std::string ProcessStat(const std::string& pid) {
    std::string text;
    const int fd = open(("/proc/" + pid + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[1024];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    close(fd);
    // A read error discards what was read so far, so callers see a process that vanished midway as
    // gone.
    return got < 0 ? std::string() : text;
}

// Parent of every process, from /proc.
std::map<pid_t, pid_t> ParentsOfAll() {
    std::map<pid_t, pid_t> parents;
    DIR* proc = opendir("/proc");
    if (!proc) return parents;
    while (dirent* entry = readdir(proc)) {
        // atoi gives 0 for names that are not numbers, such as "self" or "meminfo", so only
        // process folders pass.
        pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
        if (pid <= 0) continue;
        const std::string text = ProcessStat(entry->d_name);
        // Searching from the end also copes with a ')' inside the name. For "812 (a b) S 800 ..."
        // the rest is " S 800 ...", which gives state S and parent 800.
        size_t close = text.rfind(')');  // the command name may hold spaces
        if (close == std::string::npos) continue;
        std::istringstream fields(text.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        if (fields >> state >> parent) parents[pid] = parent;
    }
    closedir(proc);
    return parents;
}

// A zombie counts as gone: its descriptors are already closed, though its entry stays until the
// parent reaps it. An unreadable entry counts as gone too.
bool Gone(pid_t pid) {
    const std::string text = ProcessStat(std::to_string(pid));
    size_t close = text.rfind(')');
    return close == std::string::npos || text.compare(close + 1, 3, " Z ") == 0;
}

}  // namespace

SshdServer::SshdServer() : SshdServer(Options{}) {}

SshdServer::SshdServer(Options options) {
    home_ = folder_.Path("home");
    hostKey_ = folder_.Path("server/host_ed25519");
    config_ = folder_.Path("server/sshd_config");
    mkdir(home_.c_str(), 0755);
    mkdir((home_ + "/.ssh").c_str(), 0700);
    mkdir(folder_.Path("server").c_str(), 0755);
    homeEnv_ = std::make_unique<ScopedEnv>("HOME", home_);
    agentEnv_ = std::make_unique<ScopedEnv>("SSH_AUTH_SOCK", std::nullopt);
    if (passwd* account = getpwuid(getuid())) user_ = account->pw_name;
    // As root, sshd wants its privilege-separation folder.
    if (getuid() == 0) mkdir("/run/sshd", 0755);

    // The port is chosen before any file is written, because the server configuration, the client
    // configuration and known_hosts all contain it. It then stays fixed, so URLs remain valid
    // across restarts.
    port_ = FreePort();
    // On failure the constructor returns with Running() false and the reason in Log().
    if (!MakeKey(hostKey_, folder_.Path("server")) ||
        !MakeKey(home_ + "/.ssh/id_ed25519", folder_.Path("server"))) {
        error_ = "ssh-keygen failed";
        return;
    }
    AllowUserKey();
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // sshd reads it. StrictModes is off because sshd would otherwise check the owner and modes
    // along the authorized_keys path. With deniedRequests "fsync" the last line ends in
    // "internal-sftp -P fsync"; when it is empty, the option is left out.
    std::ofstream(config_) << "Port " << port_ << "\n"
                           << "ListenAddress 127.0.0.1\n"
                           << "HostKey " << hostKey_ << "\n"
                           << "PidFile none\n"
                           << "AuthorizedKeysFile " << folder_.Path("server/authorized_keys")
                           << "\n"
                           << "PubkeyAuthentication yes\n"
                           << "PasswordAuthentication no\n"
                           << "KbdInteractiveAuthentication no\n"
                           << "UsePAM no\n"
                           << "StrictModes no\n"
                           << "PermitRootLogin prohibit-password\n"
                           << "MaxStartups 100\n"
                           << "MaxSessions " << options.maxSessions << "\n"
                           << "LogLevel VERBOSE\n"  // a line per login and per channel
                           << "Subsystem sftp internal-sftp"
                           << (options.deniedRequests.empty() ? ""
                                                              : " -P " + options.deniedRequests)
                           << "\n";
    WriteClientSetup();
    if (options.hostKeyKnown) {
        RememberHostKey();
    } else {
        ForgetHostKey();
    }
    Start();
}

// The server is stopped while its files still exist. The members then go in reverse order, so the
// environment is restored before folder_ is destroyed.
SshdServer::~SshdServer() {
    Stop();
}

void SshdServer::WriteClientSetup() {
    // The paths are absolute, so a client that takes ~ from the account database instead of HOME
    // still uses the fixture's files.
    std::ofstream(home_ + "/.ssh/config")
        << "Host " << kAlias << "\n"
        << "    HostName 127.0.0.1\n"
        << "    Port " << port_ << "\n"
        << "    User " << user_ << "\n"
        << "    IdentityFile " << home_ << "/.ssh/id_ed25519\n"
        << "    UserKnownHostsFile " << home_ << "/.ssh/known_hosts\n";
}

std::string SshdServer::Log() const {
    std::string log = error_;
    if (server_) log += (log.empty() ? "" : "\n") + server_->Err();
    return log;
}

std::string SshdServer::Url(const std::string& path) const {
    return std::string("sftp://") + kAlias + path;
}

std::string SshdServer::DirectUrl(const std::string& path) const {
    return "sftp://" + user_ + "@127.0.0.1:" + std::to_string(port_) + path;
}

std::string SshdServer::HostKeyFingerprint() const {
    auto out = RunTool({"-l", "-E", "sha256", "-f", hostKey_ + ".pub"}, folder_.Path("server"));
    if (!out) return "";
    std::istringstream fields(*out);
    std::string bits, fingerprint;
    // ssh-keygen prints the key's bits, the fingerprint, the comment and the type; the second
    // field is the one wanted.
    fields >> bits >> fingerprint;
    return fingerprint;
}

// sshd loads its host key at startup, hence the stop and start around the change. If no key can be
// made, the server stays stopped.
bool SshdServer::ReplaceHostKey() {
    Stop();
    return MakeKey(hostKey_, folder_.Path("server")) && Start();
}

void SshdServer::ForgetHostKey() {
    std::ofstream(KnownHostsPath(), std::ios::trunc);
}

void SshdServer::RememberHostKey() {
    std::string key = ReadFileText(hostKey_ + ".pub");
    std::ofstream(KnownHostsPath(), std::ios::trunc)
        << "[127.0.0.1]:" << port_ << " " << key.substr(0, key.find('\n')) << "\n";
}

void SshdServer::DenyUserKey() {
    // sshd reads this file at each login, so the change needs no restart and leaves open
    // connections alone.
    WriteFileText(folder_.Path("server/authorized_keys"), "");
}

void SshdServer::AllowUserKey() {
    WriteFileText(folder_.Path("server/authorized_keys"),
                  ReadFileText(home_ + "/.ssh/id_ed25519.pub"));
}

bool SshdServer::Start() {
    // Each start uses a new ChildProcess, so Log() shows the output of the latest run. -D keeps
    // sshd in the foreground, so the child's pid is the listener's, and -e sends its log to
    // standard error.
    server_ = std::make_unique<ChildProcess>();
    running_ = server_->Start(kSshd, {"-D", "-e", "-f", config_}, {}, folder_.Path("server")) &&
               WaitListening();
    if (!running_) error_ = "sshd does not listen on port " + std::to_string(port_);
    return running_;
}

bool SshdServer::WaitListening() {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Greets(port_)) return true;
        // Polls the port; a server that ended will never listen.
        if (server_->Wait(std::chrono::milliseconds(20))) return false;
    }
    return false;
}

// Connections are ended before the listener, since once it has exited its children get another
// parent and can no longer be found below it. server_ is kept, so its log can still be read after
// the stop.
void SshdServer::Stop() {
    if (!server_) return;
    ResumeConnections();
    KillConnections();
    server_->Signal(SIGTERM);
    server_->Wait(std::chrono::seconds(10));
    running_ = false;
}

bool SshdServer::Restart() {
    Stop();
    return Start();
}

std::vector<pid_t> SshdServer::ConnectionProcesses() const {
    if (!server_ || !server_->Running()) return {};
    std::map<pid_t, pid_t> parents = ParentsOfAll();
    std::set<pid_t> below{server_->Pid()};
    // A child can have a lower pid than its parent. With server 100, its child 300 and 300's child
    // 120, the first pass adds 300, the second adds 120, and the third adds nothing and ends the
    // loop.
    for (bool grew = true; grew;) {  // every descendant, whatever the order of /proc
        grew = false;
        for (auto [pid, parent] : parents) {
            if (below.count(parent) && below.insert(pid).second) grew = true;
        }
    }
    below.erase(server_->Pid());
    return {below.begin(), below.end()};
}

int SshdServer::KillConnections() {
    std::vector<pid_t> processes = ConnectionProcesses();
    for (pid_t pid : processes) kill(pid, SIGKILL);
    // The connections are closed once the processes have ended (their descriptors with them).
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The 10 seconds are shared by all the processes, not granted to each, and poll without
    // descriptors is just a 5 ms sleep. The result counts processes, and one connection may have
    // several.
    for (pid_t pid : processes) {
        while (!Gone(pid) && std::chrono::steady_clock::now() < deadline) {
            poll(nullptr, 0, 5);
        }
    }
    return static_cast<int>(processes.size());
}

int SshdServer::PauseConnections() {
    std::vector<pid_t> processes = ConnectionProcesses();
    // Stopped processes keep their sockets open, so a client sees silence instead of a closed
    // connection. The listener is not stopped, and connections made later are not paused.
    for (pid_t pid : processes) kill(pid, SIGSTOP);
    return static_cast<int>(processes.size());
}

int SshdServer::ResumeConnections() {
    std::vector<pid_t> processes = ConnectionProcesses();
    for (pid_t pid : processes) kill(pid, SIGCONT);
    return static_cast<int>(processes.size());
}
