// twinfold-sync with a remote folder on either side, against an SSH server of the test's own on
// 127.0.0.1 (the remote tree lies on this machine's disk, so it is checked there directly).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "engine/copy_leftover.h"
#include "tests/cli/run_program.h"
#include "tests/support/count_of.h"
#include "tests/support/sshd_server.h"

namespace {

class CliRemote : public ProgramTest {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.Running()) << sshd.Log(); }
    SshdServer sshd;
};

constexpr int64_t T = 1'600'000'000;  // whole seconds: what SFTP carries

// Both directions: a first sync, a re-sync that plans nothing, then deletions and type swaps
// (file <-> folder) and a filter, and once more nothing to do. Links keep their own times where
// the server sets them (lsetstat@openssh.com); where it lacks that, they still plan nothing.
TEST_F(CliRemote, MirrorsBothWaysAndAReSyncPlansNothing) {
    for (const std::string denied : {"", "lsetstat"}) {
        SshdServer::Options options;
        options.deniedRequests = denied;
        std::unique_ptr<SshdServer> own;
        if (!denied.empty()) own = std::make_unique<SshdServer>(options);
        SshdServer& server = own ? *own : sshd;
        ASSERT_TRUE(server.Running()) << server.Log();
        for (bool toRemote : {true, false}) {
            SCOPED_TRACE((toRemote ? "local to remote" : "remote to local") + std::string(" ") +
                         (denied.empty() ? "" : "denied " + denied));
            const std::string base = (toRemote ? "l2r" : "r2l") + denied;
            const std::string src = temp.Path(base + "/src");
            const std::string dst = temp.Path(base + "/dst");
            BuildTree(src, {File("a.txt", "alpha").Mtime(T),
                            File("deep/er/b.bin", std::string(300000, 'b')).Mode(0600).Mtime(T + 1),
                            File("ro.txt", "r").Mode(0444).Mtime(T), Folder("empty"),
                            File("swap/inner", "i").Mtime(T), File("gone.txt", "g").Mtime(T),
                            File("skip.tmp", "s").Mtime(T), Link("link", "a.txt").Mtime(T + 2),
                            Link("deep/dangling", "../nowhere").Mtime(T + 3)});
            const std::string source = toRemote ? src : server.Url(src);
            const std::string target = toRemote ? server.Url(dst) : dst;
            // Without lsetstat a remote link keeps the time it was made with.
            TreeCompare linked;
            linked.linkMtime = denied.empty() || !toRemote;
            ProgramResult first =
                Run({"-d", "-j", "4", "-q", "--file-filter", "*.tmp", source, target});
            ASSERT_EQ(first.status, 0) << first.out << first.err;
            RemoveTreeForced(src + "/skip.tmp");
            EXPECT_EQ(DiffTrees(src, dst, linked), "");
            ProgramResult again = Run({"-n", "-d", "--file-filter", "*.tmp", source, target});
            EXPECT_EQ(again.status, 0) << again.err;
            EXPECT_TRUE(Contains(again.out, "共有0个目录或文件需要同步")) << again.out;

            RemoveTreeForced(src + "/gone.txt");
            RemoveTreeForced(src + "/swap");
            RemoveTreeForced(src + "/a.txt");
            BuildTree(src, {File("swap", "now a file").Mtime(T), Folder("a.txt")});
            ProgramResult changed = Run({"-d", "-q", source, target});
            ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
            EXPECT_EQ(DiffTrees(src, dst, linked), "");
            ProgramResult last = Run({"-n", "-d", source, target});
            EXPECT_TRUE(Contains(last.out, "共有0个目录或文件需要同步")) << last.out;
        }
    }
}

// A server without fsync@openssh.com or posix-rename@openssh.com: the run says once what it
// cannot promise. Without fsync it copies on; without the atomic rename a new file is still
// made, but an old one is never removed to make room: its record fails and it stays whole.
TEST_F(CliRemote, AServerWithoutFsyncOrPosixRenameIsToldOnceAndKeepsOldFiles) {
    struct Case {
        const char* denied;
        int status;
        const char* oldAfter;
    };
    for (const Case& c : {Case{"fsync", 0, "new content"}, Case{"posix-rename", 1, "old"}}) {
        SCOPED_TRACE(c.denied);
        SshdServer::Options options;
        options.deniedRequests = c.denied;
        SshdServer server(options);
        ASSERT_TRUE(server.Running()) << server.Log();
        const std::string src = temp.Path(std::string(c.denied) + "/src");
        const std::string dst = temp.Path(std::string(c.denied) + "/dst");
        BuildTree(src, {File("old.txt", "new content").Mtime(T + 1),
                        File("fresh.txt", "f").Mtime(T), Link("link", "fresh.txt").Mtime(T)});
        BuildTree(dst, {File("old.txt", "old").Mtime(T)});
        ProgramResult run = Run({"-j", "2", src, server.Url(dst)});
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::string said = run.out + run.err;
        const std::string missing = std::string(c.denied) + "@openssh.com";
        EXPECT_EQ(CountOf(said, missing), 1u) << said;
        EXPECT_EQ(ReadFileText(dst + "/old.txt"), c.oldAfter);
        EXPECT_EQ(ReadFileText(dst + "/fresh.txt"), "f");
        EXPECT_EQ(std::filesystem::read_symlink(dst + "/link"), "fresh.txt");
        for (const ListedItem& item : ListTreeItems(dst))
            EXPECT_EQ(item.path.find(".twinfold-tmp-"), std::string::npos) << item.path;
    }
}

// An unknown host key refuses the run before anything is made, showing the key and how to
// accept it; accepted, the run goes on and the key is known from then on.
TEST_F(CliRemote, AnUnknownHostKeyIsRefusedUntilAccepted) {
    sshd.ForgetHostKey();
    BuildTree(temp.Path("src"), {File("a.txt", "a").Mtime(T)});
    const std::string target = sshd.Url(temp.Path("dst"));
    ProgramResult refused = Run({"-q", temp.Path("src"), target});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Contains(refused.err, sshd.HostKeyFingerprint())) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--accept-new-host-key")) << refused.err;
    EXPECT_FALSE(PathExists(temp.Path("dst")));

    ProgramResult accepted = Run({"-q", "--accept-new-host-key", temp.Path("src"), target});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
    EXPECT_EQ(Run({"-q", temp.Path("src"), target}).status, 0) << "known from then on";
}

// The same remote folder, or one inside the other, is refused like local roots; so is a pair
// of two remote folders.
TEST_F(CliRemote, OverlappingAndDoubleRemoteFoldersAreRefused) {
    BuildTree(temp.Path("src"), {File("a.txt", "a")});
    ProgramResult overlap =
        Run({"-q", sshd.Url(temp.Path("src")), sshd.Url(temp.Path("src") + "/in")});
    EXPECT_EQ(overlap.status, 2);
    EXPECT_TRUE(Contains(overlap.err, "源目录与目标目录相同或互相包含")) << overlap.err;
    ProgramResult both = Run({"-q", sshd.Url(temp.Path("src")), sshd.Url(temp.Path("dst"))});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(Contains(both.err, "不能都是远程目录")) << both.err;
    EXPECT_FALSE(PathExists(temp.Path("src/in")));
    EXPECT_FALSE(PathExists(temp.Path("dst")));
}

// Waits until path exists (the run made it), or the run ended on its own.
bool AppearsDuringRun(const std::string& path, const RunningProgram& run) {
    while (!PathExists(path)) {
        if (!run.Running()) return PathExists(path);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The first temporary copy file below folder, empty while there is none.
std::string CopyTempIn(const std::string& folder) {
    for (const ListedItem& item : ListTreeItems(folder)) {
        if (item.path.find(".twinfold-tmp-") != std::string::npos) return folder + "/" + item.path;
    }
    return "";
}

// A connection killed mid-run ends it with exit 1 and one clear line; every file under its
// final name is complete, and the next run finishes the mirror.
TEST_F(CliRemote, AConnectionKilledMidRunEndsItAndTheNextRunContinues) {
    constexpr size_t kSize = 2 << 20;
    std::vector<TreeEntry> items;
    for (int i = 0; i < 40; ++i) {
        items.push_back(File("d/f" + std::to_string(100 + i), std::string(kSize, 'x')).Mtime(T));
    }
    BuildTree(temp.Path("src"), items);
    const std::string target = sshd.Url(temp.Path("dst"));
    RunningProgram run({"-q", "-j", "1", temp.Path("src"), target}, temp.Path());
    ASSERT_TRUE(AppearsDuringRun(temp.Path("dst/d/f100"), run));
    EXPECT_GE(sshd.KillConnections(), 1);
    ProgramResult ended = run.Finish();
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_TRUE(Contains(ended.err, "was lost")) << ended.err;
    size_t complete = 0;
    for (const ListedItem& item : ListTreeItems(temp.Path("dst"))) {
        if (item.path.find(".twinfold-tmp-") != std::string::npos) continue;  // a leftover
        if (item.type == 'f') {
            EXPECT_EQ(item.size, kSize) << item.path;
            ++complete;
        }
    }
    EXPECT_LT(complete, items.size()) << "the run ended before its end";
    // An hour later (a younger leftover may be another run's), the next run removes it.
    for (const ListedItem& item : ListTreeItems(temp.Path("dst"))) {
        if (item.path.find(".twinfold-tmp-") == std::string::npos) continue;
        const timespec aged[2] = {{T, 0}, {T, 0}};
        EXPECT_EQ(utimensat(AT_FDCWD, temp.Path("dst/" + item.path).c_str(), aged, 0), 0);
    }
    ProgramResult next = Run({"-q", "-d", temp.Path("src"), target});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
}

// A leftover that no copy of this run holds is removed only once it is an hour old: a younger
// one may be the running copy of another run on the same folder.
TEST_F(CliRemote, OnlyLeftoversAnHourOldAreRemoved) {
    const std::string young = "d/" + MakeCopyLeftoverName();
    const std::string old = "d/" + MakeCopyLeftoverName();
    BuildTree(temp.Path("src"), {File("d/a.txt", "a").Mtime(T)});
    BuildTree(temp.Path("dst"), {File(young, "another run's"), File(old, "cut off").Mtime(T)});
    ProgramResult run = Run({"-q", temp.Path("src"), sshd.Url(temp.Path("dst"))});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadFileText(temp.Path("dst/d/a.txt")), "a");
    EXPECT_TRUE(PathExists(temp.Path("dst/" + young)));
    EXPECT_FALSE(PathExists(temp.Path("dst/" + old)));
}

// Ctrl-C during a copy to a server that has gone silent ends the run at once (exit 130): the
// stop reaches the blocked connection. Neither the connection's timeout ends it (its reason is
// not told) nor the program's last resort of leaving a thread that does not stop (which it
// says on standard error). The file being copied is not there under its name.
TEST_F(CliRemote, CtrlCEndsARunBlockedOnASilentServer) {
    BuildTree(temp.Path("src"), {File("d/big", "")});
    ASSERT_EQ(truncate(temp.Path("src/d/big").c_str(), off_t{4} << 30), 0);  // sparse: quick
    RunningProgram run({"-q", "-j", "1", temp.Path("src"), sshd.Url(temp.Path("dst"))},
                       temp.Path());
    std::string copying;
    while (copying.empty() && run.Running()) {
        copying = CopyTempIn(temp.Path("dst/d"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(copying.empty()) << "the copy never started";
    ASSERT_GE(sshd.PauseConnections(), 1);
    ASSERT_EQ(kill(run.Pid(), SIGINT), 0);
    ProgramResult ended = run.Finish();
    sshd.ResumeConnections();
    EXPECT_EQ(ended.status, 130) << ended.err;
    EXPECT_FALSE(Contains(ended.err, "did not answer")) << ended.err;
    EXPECT_FALSE(Contains(ended.err, "did not stop")) << ended.err;
    EXPECT_FALSE(PathExists(temp.Path("dst/d/big")));
}

}  // namespace
