// The file layer of a run with a remote folder, as the sync workers use it, against the test's
// own sshd.
#include "remote/remote_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <vector>

#include "engine/copy_file.h"
#include "remote/remote_session.h"
#include "remote/upload_lanes.h"
#include "tests/support/count_of.h"
#include "tests/support/sshd_server.h"
#include "tests/support/tree_fixture.h"

namespace {

struct RemoteRun {
    RemoteRun() = default;
    explicit RemoteRun(SshdServer::Options options) : sshd(options) {}

    SshdServer sshd;
    TempFolder temp;
    std::shared_ptr<RemoteSession> session;

    void Connect() {
        ASSERT_TRUE(sshd.Running()) << sshd.Log();
        session = std::make_shared<RemoteSession>(*ParseRemoteFolder(sshd.Url(temp.Path())),
                                                  ConnectOptions{});
        ConnectResult refused;
        ASSERT_TRUE(session->Check(refused)) << refused.message;
    }
    std::string Remote(const std::string& path) { return session->Prefix() + temp.Path(path); }
};

// A sync worker's uploads (deferral on) wait for their server as pending copies while the next
// ones go out; each takes its name when it is published: new and replaced files, an empty one,
// one larger than a whole-file read, and a link.
TEST(RemoteFilesUploads, AWorkersUploadsArePendingUntilPublished) {
    RemoteRun run;
    BuildTree(run.temp.Path(), {File("src/new.txt", "new"), File("src/replaced.txt", "fresh"),
                                File("src/empty"), File("src/big", std::string(700 << 10, 'b')),
                                Link("src/link", "new.txt"), File("dst/replaced.txt", "stale")});
    for (int i = 0; i < 20; ++i) WriteFileText(run.temp.Path("src/f" + std::to_string(i)), "f");
    ASSERT_EQ(chmod(run.temp.Path("src/new.txt").c_str(), 0640), 0);
    ASSERT_NO_FATAL_FAILURE(run.Connect());
    RemoteFiles files(run.session);
    files.SetDeferPublishing(true);

    std::vector<std::unique_ptr<PendingCopy>> pending;
    for (const ListedItem& item : ListTreeItems(run.temp.Path("src"))) {
        ASSERT_TRUE(files.CopyOneFile(run.temp.Path("src/" + item.path),
                                      run.Remote("dst/" + item.path), nullptr))
            << item.path << ": " << files.LastFailure().error;
        pending.push_back(files.TakePendingCopy());
        ASSERT_NE(pending.back(), nullptr) << item.path;
        EXPECT_FALSE(pending.back()->NeedsFlush());
    }
    for (auto& copy : pending) EXPECT_EQ(copy->Publish(), 0);

    EXPECT_EQ(DiffTrees(run.temp.Path("src"), run.temp.Path("dst"), {true, false}), "");
    EXPECT_EQ(MtimeNsOf(run.temp.Path("dst/big")) / 1'000'000'000,
              MtimeNsOf(run.temp.Path("src/big")) / 1'000'000'000);
}

// A worker's further lanes are channels of its one connection where the server allows them;
// a server that allows one channel per connection gets further connections instead. Either way
// every upload takes its name.
TEST(RemoteFilesUploads, FurtherLanesAreChannelsOfOneConnectionWhereTheServerAllowsThem) {
    for (int maxSessions : {100, 1}) {
        SshdServer::Options options;
        options.maxSessions = maxSessions;
        RemoteRun run(options);
        BuildTree(run.temp.Path(), {Folder("src"), Folder("dst")});
        for (int i = 0; i < 30; ++i) {
            WriteFileText(run.temp.Path("src/f" + std::to_string(i)), std::string(i * 100, 'x'));
        }
        ASSERT_NO_FATAL_FAILURE(run.Connect());
        std::vector<std::unique_ptr<PendingCopy>> pending;
        {
            RemoteFiles files(run.session);
            files.SetDeferPublishing(true);
            for (int i = 0; i < 30; ++i) {
                const std::string name = "f" + std::to_string(i);
                ASSERT_TRUE(files.CopyOneFile(run.temp.Path("src/" + name),
                                              run.Remote("dst/" + name), nullptr))
                    << maxSessions << " " << name << ": " << files.LastFailure().error;
                pending.push_back(files.TakePendingCopy());
            }
            for (auto& copy : pending) {
                ASSERT_TRUE(copy) << maxSessions;
                EXPECT_EQ(copy->Publish(), 0) << maxSessions;
            }
            pending.clear();
        }
        EXPECT_EQ(DiffTrees(run.temp.Path("src"), run.temp.Path("dst"), {true, false}), "")
            << maxSessions;
        const std::string log = run.sshd.Log();
        const size_t logins = CountOf(log, "Accepted publickey");
        const size_t channels = CountOf(log, "Starting session: subsystem 'sftp'");
        if (maxSessions > 1) {
            EXPECT_EQ(logins, 1u) << log;  // the run's first connection carries every lane
            EXPECT_GE(channels, 2u) << log;
            EXPECT_LE(channels, UploadLanes::LANES) << log;
        } else {
            EXPECT_EQ(channels, logins) << log;
        }
    }
}

// Only a sync worker's uploads overlap: its worker works on one run of records per connection it
// may have. Downloads, and a layer that completes each copy at once, take one run at a time.
TEST(RemoteFilesUploads, OnlyAWorkersUploadsWorkOnSeveralRunsInTurn) {
    RemoteRun run;
    run.session = std::make_shared<RemoteSession>(*ParseRemoteFolder(run.sshd.Url(run.temp.Path())),
                                                  ConnectOptions{});
    struct Case {
        bool defer;
        bool remoteTarget;
        size_t runs;
    };
    for (const Case& c :
         {Case{true, true, UploadLanes::LANES}, Case{true, false, 1}, Case{false, true, 1}}) {
        RemoteFiles files(run.session);
        files.SetDeferPublishing(c.defer);
        files.SetTargetRoot(c.remoteTarget ? run.Remote("dst/") : run.temp.Path("dst/"));
        EXPECT_EQ(files.RunsAtOnce(), c.runs) << c.defer << c.remoteTarget;
    }
}

// An upload that is stopped or cancelled before its rename went out: the old target stays as it
// was and the temporary file is removed; an upload asked for after the stop fails at once.
TEST(RemoteFilesUploads, AStoppedUploadLeavesTheOldTargetAndNoTemporaryFile) {
    RemoteRun run;
    BuildTree(run.temp.Path(),
              {File("src/a", "fresh"), File("src/b", "fresh"), File("src/c", "fresh"),
               File("dst/a", "stale"), File("dst/b", "stale"), File("dst/c", "stale")});
    ASSERT_NO_FATAL_FAILURE(run.Connect());
    RemoteFiles stopped(run.session);
    std::atomic<bool> stop{false};
    stopped.SetStopFlag(&stop);
    stopped.SetDeferPublishing(true);
    ASSERT_TRUE(stopped.CopyOneFile(run.temp.Path("src/a"), run.Remote("dst/a"), nullptr));
    std::unique_ptr<PendingCopy> a = stopped.TakePendingCopy();
    ASSERT_TRUE(a);
    stop = true;
    EXPECT_FALSE(stopped.CopyOneFile(run.temp.Path("src/b"), run.Remote("dst/b"), nullptr));
    EXPECT_EQ(stopped.LastFailure().error, ECANCELED);
    EXPECT_EQ(a->Publish(), ECANCELED);

    RemoteFiles cancelled(run.session);
    cancelled.SetDeferPublishing(true);
    ASSERT_TRUE(cancelled.CopyOneFile(run.temp.Path("src/c"), run.Remote("dst/c"), nullptr));
    std::unique_ptr<PendingCopy> c = cancelled.TakePendingCopy();
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Cancel(), ECANCELED);

    for (const char* name : {"a", "b", "c"}) {
        EXPECT_EQ(ReadFileText(run.temp.Path("dst/") + name), "stale") << name;
    }
    EXPECT_EQ(ListTreeItems(run.temp.Path("dst")).size(), 3u);  // no temporary file
}

}  // namespace
