// Listing ahead on several threads changes nothing an analysis produces: on every scenario tree
// the list, the log lines and the messages are those of the analysis with a single listing
// thread, byte for byte and in the same order, also when the listings finish out of order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <sstream>
#include <thread>

#include "engine/disk_file.h"
#include "engine/listing_helper.h"
#include "tests/engine/analysis_harness.h"
#include "tests/support/as_other_user.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// Besides choosing what is compared, this is the default of a scenario's options. It includes the
// access time, which listing a folder can itself change, so the tests analyse a tree once before
// they take a transcript to compare with.
constexpr uint32_t ALL_OPTIONS = CMP_SIZE | CMP_WRITE_TIME | CMP_CREATION_TIME | CMP_ATTRIBUTES |
                                 CMP_ACCESS_TIME | OPT_DELETE_SURPLUS;

// The disk, except that some folders take a little longer to list, so that the listing
// threads finish in another order than they began.
class UnevenDisk : public CDiskFile {
public:
    // The delay comes before the real listing and the result is passed on untouched, so only the
    // timing differs from CDiskFile. Both ways of listing need the override, or folders read
    // through the other one would keep their natural order.
    bool ListFolder(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                    const FilterList& folderFilters, ListStatus* status) override {
        Delay(folder);
        return CDiskFile::ListFolder(folder, entries, fileFilters, folderFilters, status);
    }
    bool ListTree(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                  const FilterList& folderFilters, ListStatus* status) override {
        Delay(folder);
        return CDiskFile::ListTree(folder, entries, fileFilters, folderFilters, status);
    }

private:
    // The wait depends on the path alone, so within one run of the program a folder is held up
    // equally long each time it is listed. About a third of the folders wait, each for less than
    // two milliseconds: a hash of 4500 divides by three and gives 500 microseconds, while 4501
    // gives no wait at all.
    static void Delay(const std::string& folder) {
        const size_t hash = std::hash<std::string>()(folder);
        if (hash % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(hash % 2000));
    }
};

// Everything an analysis produced that does not vary from run to run: timing lines lose their
// times, every record is written out field by field.
std::vector<std::string> Transcript(const AnalysisOutcome& outcome) {
    // The parts follow in a fixed sequence (start result, records, log, messages, totals) and
    // nothing is sorted, so comparing two of these vectors also compares the order within each
    // part.
    std::vector<std::string> lines;
    lines.push_back("started " + std::to_string(outcome.started));
    for (const SyncOperation& op : outcome.operations) {
        const FindData& e = op.sourceEntry;
        std::ostringstream line;
        // Two runs can only be told apart by what is written here: a field of the record that is
        // left out could differ without failing a test.
        line << op.operation << "/" << op.compareResult << "/" << op.state.load() << " "
             << op.sourcePath << " -> " << op.targetPath << " [" << e.name << " " << e.attributes
             << " " << e.size << " " << e.creationTime << " " << e.lastAccessTime << " "
             << e.lastWriteTime << "]";
        lines.push_back(line.str());
    }
    // The prefixes keep the kinds of line apart, so that a log line cannot pass for a message or a
    // record when transcripts are compared.
    for (const std::string& line : Normalise(outcome.lines)) lines.push_back("log " + line);
    for (uint32_t message : outcome.messages) lines.push_back("message " + std::to_string(message));
    const AnalysisFacts& f = outcome.facts;
    lines.push_back("total " + std::to_string(outcome.byteTotal) + " count " +
                    std::to_string(outcome.endCount) + " facts " +
                    std::to_string(f.sourceRootMissing) + std::to_string(f.sourceRootEmpty) + " " +
                    std::to_string(f.plannedDeletions) + " " + std::to_string(f.unreadableFolders) +
                    " " + std::to_string(f.incomplete));
    return lines;
}

// One tree and the settings to analyse it with. AnalyseWith reads only the settings and never
// calls build, so a test that makes its tree itself may leave build null.
struct Scenario {
    const char* name;
    std::function<void(const TempFolder&)> build;
    uint32_t options = ALL_OPTIONS;
    FilterList fileFilters;
    FilterList folderFilters;
    bool planOnly = false;
};

// A tree three levels deep, six folders wide, whose target has lost some folders (planned with
// their subtrees), gained others (deleted) and differs in some files: far more pairs and
// subtrees than the threads list ahead.
void BuildWideTrees(const TempFolder& temp) {
    std::vector<TreeEntry> source;
    std::vector<TreeEntry> target;
    // Numbers the innermost folders from 0 to 215 across all three loops. It is stepped in the
    // loop header, so the continue below still counts the folder it skips. The remainders taken of
    // it spread the differences unevenly over the tree.
    int n = 0;
    for (int a = 0; a < 6; ++a) {
        for (int b = 0; b < 6; ++b) {
            for (int c = 0; c < 6; ++c, ++n) {
                const std::string folder = "a" + std::to_string(a) + "/b" + std::to_string(b) +
                                           "/c" + std::to_string(c) + "/";
                source.push_back(File(folder + "f", std::to_string(n)).Mtime(1000));
                // The source has G where the target has g, so names that differ only in case are
                // paired throughout the tree. Where the number is a multiple of four the target
                // has neither.
                source.push_back(File(folder + "G", "g").Mtime(1000));
                // Skips folders 3, 10, 17 and so on, before anything is added for the target. It
                // also overrides the rules below: 45 is a multiple of nine, but leaves a remainder
                // of three by seven, so it gets no surplus folder.
                if (n % 7 == 3) continue;  // the target lacks this folder
                target.push_back(File(folder + "f", std::to_string(n % 5 ? n : n + 1)).Mtime(1000));
                if (n % 4) target.push_back(File(folder + "g", "g").Mtime(1000));
                if (n % 9 == 0) target.push_back(File(folder + "surplus/x", "x"));
            }
        }
        // The source's second level ends at b5, so b9 exists only in the target, under a1, a3 and
        // a5.
        if (a % 2) target.push_back(File("a" + std::to_string(a) + "/b9/old", "o"));
    }
    // A chain of folders without a file, found only in the source: a new subtree need not contain
    // any files.
    source.push_back(Folder("new/deep/er"));
    BuildTree(temp.Path("src"), source);
    BuildTree(temp.Path("dst"), target);
}

const std::vector<Scenario>& Scenarios() {
    // Built on the first call and kept for the whole run. Being local to the function, it is ready
    // whenever the test suite's registration asks for it during static initialisation, which a
    // global in another file could not promise.
    static const std::vector<Scenario> scenarios = {
        {"realistic",
         [](const TempFolder& temp) {
             BuildTree(temp.Path("src"),
                       {File("a.txt", "same").Mtime(100), File("B.txt", "longer").Mtime(100),
                        File("c.txt", "new"), File("both/f.txt", "changed!").Mtime(100),
                        File("both/inner/deep/g.txt", "g"), File("c/x.txt", "x").Mtime(100),
                        File("c/d/y.txt", "y"), File("new/sub/deep/3.txt", "333"), Folder("Z")});
             BuildTree(temp.Path("dst"),
                       {File("a.txt", "same").Mtime(100), File("b.txt", "short").Mtime(100),
                        File("old.txt", "o"), File("both/f.txt", "was").Mtime(100),
                        File("c/x.txt", "x").Mtime(100), File("gone/inside.txt", "i"),
                        File("both/stale/s.txt")});
         },
         CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS,
         {},
         {},
         false},
        {"case twins and type swaps",
         [](const TempFolder& temp) {
             // Names collide within the source as well as across the sides: README and readme both
             // face the target's ReadMe, and Dir and dir both face DIR. The source holds a file p
             // beside a folder P while the target has a folder p, and y is a folder in the source
             // but a file in the target.
             BuildTree(
                 temp.Path("src"),
                 {File("a.txt", "lower"), File("A.txt", "upper"), File("README", "1"),
                  File("readme", "2"), Folder("Dir"), Folder("dir"), File("Photos/p.jpg", "p"),
                  File("p", "file"), File("P/q", "q"), File("y/inside", "i")});
             BuildTree(temp.Path("dst"),
                       {File("a.txt", "lower"), File("ReadMe", "3"), Folder("DIR"),
                        File("PHOTOS/SUB/B.JPG", "b"), File("p/old"), File("y", "old")});
         },
         ALL_OPTIONS,
         {},
         {},
         false},
        {"filters, links and special files",
         [](const TempFolder& temp) {
             // The links a/up and loop point back into the tree, so following them would lead
             // round in circles. The names to be filtered are spelt in other cases than the
             // filters: junk.TMP against *.tmp, Cache and CACHE against cache.
             BuildTree(temp.Path("src"), {File("keep.txt"), File("junk.TMP"), File("Cache/x"),
                                          File("a/cache/y"), File("a/z.tmp"), Link("a/up", ".."),
                                          Link("loop", "."), File(".hidden", "h").Mode(0444)});
             BuildTree(temp.Path("dst"), {File("old.tmp"), File("CACHE/w"), Folder("a")});
             // The pipe is made after the tree because its parent folder src has to exist first.
             mkfifo(temp.Path("src/pipe").c_str(), 0644);
         },
         ALL_OPTIONS,
         {"*.tmp"},
         {"cache"},
         false},
        {"wide and deep", BuildWideTrees, ALL_OPTIONS, {}, {}, false},
        {"into a missing target, planned only",
         [](const TempFolder& temp) {
             // Only the source is built. The absence of dst is the point of this scenario, so
             // nothing may create it here.
             BuildTree(temp.Path("src"), {File("a/b/c", "c"), File("a/d", "d"), File("e", "e")});
         },
         ALL_OPTIONS,
         {},
         {},
         true},
    };
    return scenarios;
}

// Each call uses an engine of its own, so no state is carried from one analysis to the next. A
// single thread gets no disk from here, and more than one get the uneven disk: the delays are only
// wanted where listings can overtake each other.
AnalysisOutcome AnalyseWith(const TempFolder& temp, const Scenario& scenario, int threads) {
    std::shared_ptr<CBaseFile> disk;
    if (threads > 1) disk = std::make_shared<UnevenDisk>();
    SyncEngine engine(disk);
    engine.SetListingThreads(threads);
    engine.SetPlanOnly(scenario.planOnly);
    return RunAnalysisOnce({temp.Path("src"), temp.Path("dst"), scenario.options,
                            scenario.fileFilters, scenario.folderFilters, 1},
                           engine);
}

class ParallelListing : public testing::TestWithParam<Scenario> {
protected:
    TempDataFolder data;
    TempFolder temp;
};

}  // namespace

// The same tree serves all the analyses, since none of them is followed by a sync. The second
// single-threaded run is the reference, and each thread count must reproduce it exactly.
TEST_P(ParallelListing, ProducesWhatASingleListingThreadProduces) {
    const Scenario& scenario = GetParam();
    scenario.build(temp);
    AnalyseWith(temp, scenario, 1);  // the first reading of a folder moves its access time
    const std::vector<std::string> single = Transcript(AnalyseWith(temp, scenario, 1));
    // Two empty results would be equal as well. The start and total lines are always there, so
    // more than eight lines means at least seven from records, log or messages.
    ASSERT_GT(single.size(), 8u) << "the scenario plans something";
    for (int threads : {2, MAX_LISTING_THREADS}) {
        EXPECT_EQ(Transcript(AnalyseWith(temp, scenario, threads)), single)
            << threads << " listing threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Trees, ParallelListing, testing::ValuesIn(Scenarios()),
                         [](const testing::TestParamInfo<Scenario>& info) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. "wide and deep" becomes
                             // wide_and_deep, so two scenarios must not differ in punctuation
                             // alone. The cast is needed because isalnum is undefined for negative
                             // char values.
                             std::string name = info.param.name;
                             for (char& ch : name) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return name;
                         });

// Unreadable folders: their red lines come where a single thread writes them, and no deletion
// is planned below them.
TEST(ParallelListingUnreadable, RedLinesComeInTheSameOrder) {
    TempDataFolder data;
    TempFolder temp;
    BuildWideTrees(temp);
    // Mode 0700 shuts out everyone but the owner, which is why the analyses run as another user.
    // None of the four folders lies inside another, so each can be met and reported separately.
    // They are locked only after the tree is complete.
    for (const char* locked : {"src/a1", "src/a3/b2", "src/a4/b0/c5", "dst/a5/b5"}) {
        ASSERT_EQ(chmod(temp.Path(locked).c_str(), 0700), 0);
    }
    ASSERT_EQ(chmod(data.Path().c_str(), 0777), 0);  // the child writes its log there
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    // The tree already stands, so there is nothing to build. The name is not used either.
    const Scenario scenario{"unreadable", nullptr, ALL_OPTIONS, {}, {}, false};
    // The child answers through its exit code: 1 if the single-threaded run did not report exactly
    // four unreadable folders, 2 if the parallel transcript differs from it, 0 if all is well.
    ChildOutcome child = RunAsOtherUser([&] {
        AnalyseWith(temp, scenario, 1);
        const std::vector<std::string> single = Transcript(AnalyseWith(temp, scenario, 1));
        size_t red = 0;
        for (const std::string& line : single)
            red += line.find("无法读取目录:") != std::string::npos;
        // Without this check the test could pass with nothing locked for this user, as two
        // transcripts without red lines may match too. A folder added to the locked list changes
        // this number.
        if (red != 4) return 1;
        return Transcript(AnalyseWith(temp, scenario, MAX_LISTING_THREADS)) == single ? 0 : 2;
    });
    if (child.skipped) GTEST_SKIP() << child.reason;
    EXPECT_EQ(child.exitCode, 0);
}

// A first mirror is all new subtrees: every listing thread lists one at the same time. Each
// ListTree waits until as many are under way as there are threads; with fewer at once the waits
// run out and the test fails.
TEST(ParallelListingTrees, EveryThreadListsANewSubtreeAtOnce) {
    class GatheringDisk : public CDiskFile {
    public:
        bool ListTree(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                      const FilterList& folderFilters, ListStatus* status) override {
            {
                // The lock covers only the gathering and ends with this block, before the real
                // listing. Held any longer, it would make the listings run one after another.
                std::unique_lock<std::mutex> lock(mutex_);
                most_ = std::max(most_, ++listing_);
                gathered_.notify_all();
                // The condition looks at the highest count reached, not the current one. With four
                // threads, the first three calls wait and the fourth raises the mark to four and
                // releases them. A thread that wakes after others have finished still passes, and
                // later subtrees do not wait at all.
                gathered_.wait_for(lock, std::chrono::seconds(5),
                                   [&] { return most_ >= MAX_LISTING_THREADS; });
            }
            const bool listed =
                CDiskFile::ListTree(folder, entries, fileFilters, folderFilters, status);
            std::lock_guard<std::mutex> lock(mutex_);
            --listing_;
            return listed;
        }
        int Most() {
            std::lock_guard<std::mutex> lock(mutex_);
            return most_;
        }

    private:
        std::mutex mutex_;
        std::condition_variable gathered_;
        int listing_ = 0;
        int most_ = 0;
    };
    TempDataFolder data;
    TempFolder temp;
    std::vector<TreeEntry> source;
    // Three new subtrees for each thread, so that there is enough work for all of them to be busy
    // together.
    for (int i = 0; i < 3 * MAX_LISTING_THREADS; ++i) {
        source.push_back(File("top" + std::to_string(i) + "/inner/f", "f"));
    }
    BuildTree(temp.Path("src"), source);
    // The target exists but is empty, so each top folder is new to it and is listed as a whole
    // subtree.
    BuildTree(temp.Path("dst"), {});
    // The test keeps its own share of the disk, to read the highest count from it after the
    // analysis.
    auto disk = std::make_shared<GatheringDisk>();
    SyncEngine engine(disk);
    engine.SetListingThreads(MAX_LISTING_THREADS);
    const AnalysisOutcome outcome = RunAnalysisOnce(
        {temp.Path("src"), temp.Path("dst"), CMP_SIZE | CMP_WRITE_TIME, {}, {}, 1}, engine);
    EXPECT_EQ(outcome.operations.size(), 9u * MAX_LISTING_THREADS);  // 2 folders and a file each
    EXPECT_GE(disk->Most(), MAX_LISTING_THREADS);
}
