// The root folders of an analysis: pairs that overlap are refused before anything is made, and
// roots are accepted as a Linux user types them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/root_folders.h"
#include "tests/engine/analysis_harness.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

using testing::ElementsAre;

namespace {

// The engines, logs and windows are locals of the tests and loops, so they are gone before these
// two folders are removed.
class AnalysisRoots : public testing::Test {
protected:
    TempDataFolder data;
    TempFolder temp;
};

// The red lines of a log, without colour and time.
std::vector<std::string> RedTexts(const std::vector<std::string>& lines) {
    std::vector<std::string> red;
    for (const std::string& line : lines) {
        // rfind with position 0 accepts the colour only at the very start of the line. The text
        // begins three characters after the first "]", past its two spaces.
        if (line.rfind("RGB(255,0,0)", 0) == 0) red.push_back(line.substr(line.find("]  ") + 3));
    }
    return red;
}

TEST_F(AnalysisRoots, OverlappingFoldersAreRefusedWithARedLineAndNothingIsMade) {
    BuildTree(temp.Path(), {File("d/src/keep.txt", "k"), Link("via-link", "d"), Folder("other")});
    struct Case {
        std::string source, target;
    };
    const std::string d = temp.Path("d");
    // Each pair reaches the overlap in another way, and several do so only once links, "." and
    // ".." are resolved: via-link points to d, so via-link/src is d/src.
    const Case cases[] = {
        {d, d},                                     // the same folder
        {d + "/src", d},                            // source inside target: deleted as surplus
        {d, d + "/src/new/deeper"},                 // target inside source, not there yet
        {temp.Path("via-link/src"), d + "/src/"},   // through a link, with a trailing '/'
        {temp.Path("other/../d/src"), d + "/src"},  // through ".."
        {d + "/./src", temp.Path("via-link")},
        {"/", temp.Path("other")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " | " + c.target);
        SyncEngine engine;
        HeldAnalysisLog log;
        MessageRecorder window;
        // Deleting surplus items is switched on because that is where an overlap does the most
        // harm: with the source inside the target, the source itself would count as surplus.
        const StartResult refused =
            engine.StartAnalysis(c.source, c.target, CMP_SIZE | OPT_DELETE_SURPLUS, window.Target(),
                                 log.Name(), MakeFlag(1), {}, {});
        EXPECT_EQ(refused.refusal, StartRefusal::ROOTS_OVERLAP);
        EXPECT_FALSE(engine.AnalysisRunning());
        const std::string expected =
            "源目录与目标目录相同或互相包含,已拒绝分析。源目录:" + NormaliseRoot(c.source) +
            "  目标目录:" + NormaliseRoot(c.target);
        // ElementsAre with one element also demands that the refusal is logged exactly once.
        EXPECT_THAT(RedTexts(log.Window().Lines()), ElementsAre(expected));
        EXPECT_EQ(refused.text, expected);
        EXPECT_TRUE(refused.caption.empty()) << "told by the log, not a message";
        EXPECT_TRUE(engine.Operations().empty());
        // Delivers whatever is still queued first; otherwise an empty list could just mean that a
        // message had not arrived yet.
        window.Loop().ProcessPending();
        EXPECT_TRUE(window.Messages().empty());
    }
    EXPECT_FALSE(PathExists(d + "/src/new")) << "nothing is created";
    EXPECT_EQ(ReadFileText(d + "/src/keep.txt"), "k");
}

TEST_F(AnalysisRoots, NeighboursWithACommonPrefixAreNotOverlapping) {
    BuildTree(temp.Path(), {File("data/a", "a"), Folder("data-backup"), Folder("x/data")});
    const std::string source = temp.Path("data");
    // The first target starts with the source's whole text, the second shares its last name, and
    // "dat" is itself the beginning of "data". The last one goes through ".." into a folder not
    // made yet.
    for (const std::string& target : {temp.Path("data-backup"), temp.Path("x/data"),
                                      temp.Path("dat"), temp.Path("x/../data-backup/new")}) {
        SCOPED_TRACE(target);
        SyncEngine engine;
        AnalysisOutcome outcome = RunAnalysisOnce({source, target, CMP_SIZE, {}, {}}, engine);
        EXPECT_TRUE(outcome.started);
        // The one record is the copy of "a". A target root that does not exist yet, such as "dat",
        // adds no record of its own.
        EXPECT_EQ(outcome.operations.size(), 1u);
    }
    // For relative paths the answer is false even where one name plainly holds the other, so a
    // caller cannot take false to mean that the two are apart.
    EXPECT_FALSE(RootsOverlap("relative", "relative/sub")) << "refused elsewhere";
}

// A refusal belongs to its request: the next request is accepted with nothing to tell.
TEST_F(AnalysisRoots, AnAcceptedAnalysisAfterARefusalHasNothingToTell) {
    BuildTree(temp.Path(), {File("src/a", "a"), Folder("dst")});
    SyncEngine engine;
    HeldAnalysisLog log;
    MessageRecorder window;
    // The target lies inside the source, so this request is refused and leaves a text that the
    // next one on the same engine must not inherit.
    EXPECT_NE(engine
                  .StartAnalysis(temp.Path("src"), temp.Path("src/in"), 0, window.Target(),
                                 log.Name(), MakeFlag(0), {}, {})
                  .text,
              "");
    const StartResult accepted = engine.StartAnalysis(
        temp.Path("src"), temp.Path("dst"), 0, window.Target(), log.Name(), MakeFlag(0), {}, {});
    EXPECT_TRUE(accepted);
    EXPECT_EQ(accepted.refusal, StartRefusal::NONE);
    EXPECT_EQ(accepted.text, "");
    // window and log are destroyed before engine, being declared after it, so the analysis has to
    // be over before the test returns.
    EXPECT_TRUE(window.WaitFor(WM_ANALYSIS_END));
}

// Tab completion's trailing '/', the wildcard characters that are ordinary in Linux names, and
// paths far longer than 518 bytes are all valid roots; the records carry single separators.
TEST_F(AnalysisRoots, RootsAreTakenAsALinuxUserTypesThem) {
    // Each step adds 11 characters, so the path ends between 700 and 710 long, while each added
    // name has only 10 and stays far below the file system's limit for one name.
    std::string deep = temp.Path("long");
    while (deep.size() < 700) deep += "/abcdefghij";
    struct Case {
        std::string source, target;
    };
    const Case cases[] = {
        {temp.Path("src") + "/", temp.Path("dst") + "//"},
        {temp.Path("s*rc?"), temp.Path("d?st*")},
        {temp.Path("src3"), deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // Only the source is built; every target root is missing, which is why all three records
        // say "missing" and why the check at the end of the loop means something.
        BuildTree(NormaliseRoot(c.source), {File("a.txt", "a"), File("sub/b", "b")});
        AnalysisOutcome outcome = RunAnalysisOnce({c.source, c.target, CMP_SIZE, {}, {}});
        ASSERT_TRUE(outcome.started);
        const std::string s = NormaliseRoot(c.source);
        const std::string t = NormaliseRoot(c.target);
        // With "/" as root, Describe looks for paths starting with "//", finds none and leaves
        // them whole, so a doubled separator anywhere would show. The order counts too: sub is
        // created before the file in it.
        EXPECT_THAT(Describe(outcome.operations, "/"),
                    ElementsAre("sync-file missing " + s + "/a.txt -> " + t + "/a.txt",
                                "create-folder missing " + s + "/sub -> " + t + "/sub",
                                "sync-file missing " + s + "/sub/b -> " + t + "/sub/b"));
        EXPECT_TRUE(PathExists(t)) << "the missing target root was made";
    }
}

// Remote folders (canonical URLs) are compared by host part and path as written, never resolved
// on this machine.
TEST(RemoteRoots, HostAndPathDecideWithoutTouchingTheDisk) {
    struct Case {
        const char* first;
        const char* second;
        bool overlap;
        bool same;
        // Unlike the overlap, this depends on the order of the two: it is empty when the second
        // folder is the first itself, lies above it or is unrelated.
        const char* below;  // FolderBelow(first, second)
    };
    // A folder is below another only where its name goes on after a "/": /srv/a/b is below /srv,
    // /srv-b is not. User and port belong to the host part, so u@nas and nas:2222 both differ from
    // nas.
    const Case cases[] = {
        {"sftp://nas/srv", "sftp://nas/srv/", true, true, ""},
        {"sftp://nas/srv", "sftp://nas/srv/a/b", true, false, "sftp://nas/srv/a/b"},
        {"sftp://nas/srv/a", "sftp://nas/srv", true, false, ""},
        {"sftp://nas/", "sftp://nas/x", true, false, "sftp://nas/x"},
        {"sftp://nas/srv", "sftp://nas/srv-b", false, false, ""},
        {"sftp://nas/srv", "sftp://pi/srv", false, false, ""},
        {"sftp://u@nas/srv", "sftp://nas/srv", false, false, ""},
        {"sftp://nas:2222/srv", "sftp://nas/srv", false, false, ""},
        {"sftp://nas/tmp", "/tmp", false, false, ""},  // another machine's /tmp
        {"/tmp", "sftp://nas/tmp", false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " | " + c.second);
        EXPECT_EQ(RootsOverlap(c.first, c.second), c.overlap);
        // Asked both ways round, since an overlap must not depend on which folder is the source.
        EXPECT_EQ(RootsOverlap(c.second, c.first), c.overlap);
        EXPECT_EQ(SameFolder(c.first, c.second), c.same);
        EXPECT_EQ(FolderBelow(c.first, c.second), c.below);
    }
    EXPECT_EQ(NormaliseRoot("sftp://nas/srv//"), "sftp://nas/srv");
    // The "/" right after the host is the path itself and stays, while trailing ones after a
    // longer path are cut.
    EXPECT_EQ(NormaliseRoot("sftp://nas/"), "sftp://nas/");
    EXPECT_EQ(NormaliseRoot("sftp://nas//"), "sftp://nas/");
    // The ".." stays as written: only the other machine knows whether "a" is a link leading
    // elsewhere.
    EXPECT_EQ(ResolveExistingPart("sftp://nas/a/../b"), "sftp://nas/a/../b");
}

// Refused before anything is made or connected: two remote folders, the same remote folder, and
// versions with a remote target.
TEST_F(AnalysisRoots, RemotePairsThatCannotRunAreRefusedWithARedLine) {
    struct Case {
        std::string source, target, versions;
        StartRefusal refusal;
        std::string line;
    };
    const std::string local = temp.Path("local");
    // The first pair is remote on both sides as well, yet is refused for the overlap, so that
    // check has to come before the one for two remote folders. The last two show that versions are
    // refused with the remote folder on either side.
    const Case cases[] = {
        {"sftp://nas/srv", "sftp://nas/srv/in", "", StartRefusal::ROOTS_OVERLAP,
         "源目录与目标目录相同或互相包含,已拒绝分析。源目录:sftp://nas/srv  "
         "目标目录:sftp://nas/srv/in"},
        {"sftp://nas/a", "sftp://pi/b", "", StartRefusal::BOTH_REMOTE,
         "源目录与目标目录不能都是远程目录,已拒绝分析。源目录:sftp://nas/a  目标目录:sftp://pi/b"},
        {local, "sftp://nas/b", temp.Path("v"), StartRefusal::VERSIONS_ON_REMOTE,
         "远程目录暂不支持保留版本,已拒绝分析。源目录:" + local +
             "  目标目录:sftp://nas/b  版本目录:" + temp.Path("v")},
        {"sftp://nas/b", local, temp.Path("v"), StartRefusal::VERSIONS_ON_REMOTE,
         "远程目录暂不支持保留版本,已拒绝分析。源目录:sftp://nas/b  目标目录:" + local +
             "  版本目录:" + temp.Path("v")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source + " | " + c.target);
        SyncEngine engine;
        // The versions folder is a setting of the engine, not an argument of StartAnalysis, so it
        // must be set before the start for the refusal to see it.
        engine.SetVersions({c.versions, 3});
        HeldAnalysisLog log;
        MessageRecorder window;
        // The details flag is off here, and the red line is still expected: a refusal is logged
        // whatever that flag says.
        const StartResult refused = engine.StartAnalysis(
            c.source, c.target, CMP_SIZE, window.Target(), log.Name(), MakeFlag(0), {}, {});
        EXPECT_EQ(refused.refusal, c.refusal);
        EXPECT_THAT(RedTexts(log.Window().Lines()), ElementsAre(c.line));
        EXPECT_FALSE(engine.AnalysisRunning());
    }
    // Neither the local folder nor the versions folder was ever built, so an empty tree shows that
    // no refused request made one.
    EXPECT_EQ(DescribeTree(temp.Path()), "") << "nothing is made";
}

}  // namespace
