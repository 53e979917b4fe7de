// The workers of a whole sync claim runs of records of one folder: two workers copying at the
// same time work in different folders, a worker whose copies overlap works on several runs in
// turn, and the contents of a new folder and the replacement of a deleted item still wait for
// what they need.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "engine/disk_file.h"
#include "tests/engine/whole_sync.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// Far more than any wait needs: only a broken rule would reach it, and the test then fails
// instead of hanging.
constexpr auto GATE_LIMIT = std::chrono::seconds(30);

std::string FolderOfPath(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// The workers' layers hold their first copy until `workers` layers are in one, and note the
// folder of each first copy.
struct Rendezvous {
    explicit Rendezvous(size_t count) : workers(count) {}
    const size_t workers;
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<std::string> firstFolders;
    bool timedOut = false;
};

class RendezvousDisk : public CDiskFile {
public:
    explicit RendezvousDisk(std::shared_ptr<Rendezvous> meeting) : meeting_(std::move(meeting)) {}

    bool CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                     const MessageTargetPtr& progressWindow) override {
        if (!met_) {
            met_ = true;
            std::unique_lock<std::mutex> lock(meeting_->mutex);
            meeting_->firstFolders.push_back(FolderOfPath(targetPath));
            meeting_->arrived.notify_all();
            if (!meeting_->arrived.wait_for(lock, GATE_LIMIT, [&] {
                    return meeting_->firstFolders.size() >= meeting_->workers;
                })) {
                meeting_->timedOut = true;
            }
        }
        return CDiskFile::CopyOneFile(sourcePath, targetPath, progressWindow);
    }

private:
    std::shared_ptr<Rendezvous> meeting_;
    bool met_ = false;
};

TEST(ClaimRuns, TwoWorkersCopyingAtTheSameTimeWorkInDifferentFolders) {
    TempDataFolder data;
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    std::vector<TreeEntry> tree;
    for (const char* folder : {"a", "b", "c", "d", "e", "f"}) {
        for (const char* file : {"1", "2", "3"}) {
            tree.push_back(File(std::string(folder) + "/" + file, std::string(folder) + file));
        }
    }
    BuildTree(src, tree);
    auto meeting = std::make_shared<Rendezvous>(2);
    const SyncOutcome outcome = SyncOnce(src, dst, ALL_OPTIONS, 2, true, false, nullptr, [meeting] {
        return std::make_unique<RendezvousDisk>(meeting);
    });
    ASSERT_TRUE(outcome.synced);
    EXPECT_FALSE(meeting->timedOut);
    ASSERT_EQ(meeting->firstFolders.size(), 2u);
    EXPECT_NE(meeting->firstFolders[0], meeting->firstFolders[1]);
    EXPECT_EQ(FailedCount(outcome), 0u);
    EXPECT_EQ(DiffTrees(src, dst), "");
}

// A layer that holds the creation of one folder and the deletion of one folder until every copy
// outside them has been made, and notes any change inside the new folder or onto the deleted
// item's path that comes before its creation or deletion is over.
struct Gates {
    std::string made;     // the folder whose creation is held
    std::string removed;  // the folder whose deletion is held
    size_t outsideCopies = 0;
    std::mutex mutex;
    std::condition_variable changed;
    size_t copiedOutside = 0;
    bool madeDone = false;
    bool removedDone = false;
    std::vector<std::string> early;  // changes that came too soon
    bool timedOut = false;
};

class GatedChanges : public CDiskFile {
public:
    explicit GatedChanges(std::shared_ptr<Gates> gates) : gates_(std::move(gates)) {}

    bool MakeFolder(const std::string* templatePath, const std::string& path) override {
        if (path != gates_->made) return CDiskFile::MakeFolder(templatePath, path);
        HoldUntilOutsideCopied();
        const bool made = CDiskFile::MakeFolder(templatePath, path);
        Mark(gates_->madeDone);
        return made;
    }
    bool RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                          const FilterList& folderFilters) override {
        if (path != gates_->removed)
            return CDiskFile::RemoveFolderTree(path, fileFilters, folderFilters);
        HoldUntilOutsideCopied();
        const bool removed = CDiskFile::RemoveFolderTree(path, fileFilters, folderFilters);
        Mark(gates_->removedDone);
        return removed;
    }
    bool CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                     const MessageTargetPtr& progressWindow) override {
        const bool inside = FolderOfPath(targetPath) == gates_->made;
        const bool replacing = targetPath == gates_->removed;
        {
            std::lock_guard<std::mutex> lock(gates_->mutex);
            if ((inside && !gates_->madeDone) || (replacing && !gates_->removedDone)) {
                gates_->early.push_back(targetPath);
            }
        }
        const bool copied = CDiskFile::CopyOneFile(sourcePath, targetPath, progressWindow);
        if (!inside && !replacing) {
            std::lock_guard<std::mutex> lock(gates_->mutex);
            ++gates_->copiedOutside;
            gates_->changed.notify_all();
        }
        return copied;
    }

private:
    void HoldUntilOutsideCopied() {
        std::unique_lock<std::mutex> lock(gates_->mutex);
        if (!gates_->changed.wait_for(
                lock, GATE_LIMIT, [&] { return gates_->copiedOutside >= gates_->outsideCopies; })) {
            gates_->timedOut = true;
        }
    }
    void Mark(bool& done) {
        std::lock_guard<std::mutex> lock(gates_->mutex);
        done = true;
    }

    std::shared_ptr<Gates> gates_;
};

class ClaimRunWaits : public testing::TestWithParam<int> {};

// The held creation and deletion keep their workers busy while the others claim everything
// else: what needs them must still wait, whoever claimed it and with whatever else in its run.
// Enough workers that some are left for the copies outside while others wait.
TEST_P(ClaimRunWaits, ANewFolderContentsAndAReplacementWaitForTheirCreationAndDeletion) {
    TempDataFolder data;
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    std::vector<TreeEntry> source{File("x", "file now"), File("new/1", "n1"), File("new/2", "n2"),
                                  File("new/3", "n3")};
    std::vector<TreeEntry> target{File("x/old", "was a folder")};
    size_t outside = 0;
    for (const char* folder : {"p", "q", "r"}) {
        for (const char* file : {"1", "2", "3", "4"}) {
            source.push_back(File(std::string(folder) + "/" + file, "o"));
            target.push_back(Folder(folder));
            ++outside;
        }
    }
    source.push_back(File("y", "beside x"));
    ++outside;
    BuildTree(src, source);
    BuildTree(dst, target);
    auto gates = std::make_shared<Gates>();
    gates->made = dst + "/new";
    gates->removed = dst + "/x";
    gates->outsideCopies = outside;
    const SyncOutcome outcome = SyncOnce(src, dst, ALL_OPTIONS, GetParam(), true, false, nullptr,
                                         [gates] { return std::make_unique<GatedChanges>(gates); });
    ASSERT_TRUE(outcome.synced);
    EXPECT_FALSE(gates->timedOut);
    EXPECT_EQ(gates->early, std::vector<std::string>{});
    EXPECT_EQ(FailedCount(outcome), 0u);
    EXPECT_EQ(DiffTrees(src, dst), "");
}

INSTANTIATE_TEST_SUITE_P(Workers, ClaimRunWaits, testing::Values(8, 10));

// A layer whose copies overlap, as uploads on connections of their own do: its workers work on
// several runs in turn. It notes every change in the order made.
struct ChangeOrder {
    std::mutex mutex;
    std::vector<std::string> changes;  // "made PATH", "removed PATH", "copied PATH"
};

class OverlappingCopies : public CDiskFile {
public:
    OverlappingCopies(size_t runs, std::shared_ptr<ChangeOrder> order)
        : runs_(runs), order_(std::move(order)) {}

    size_t RunsAtOnce() const override { return runs_; }
    bool MakeFolder(const std::string* templatePath, const std::string& path) override {
        const bool made = CDiskFile::MakeFolder(templatePath, path);
        Note("made " + path);
        return made;
    }
    bool RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                          const FilterList& folderFilters) override {
        const bool removed = CDiskFile::RemoveFolderTree(path, fileFilters, folderFilters);
        Note("removed " + path);
        return removed;
    }
    bool CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                     const MessageTargetPtr& progressWindow) override {
        Note("copied " + targetPath);
        return CDiskFile::CopyOneFile(sourcePath, targetPath, progressWindow);
    }

private:
    void Note(std::string change) {
        std::lock_guard<std::mutex> lock(order_->mutex);
        order_->changes.push_back(std::move(change));
    }

    const size_t runs_;
    std::shared_ptr<ChangeOrder> order_;
};

// One worker of a layer whose copies overlap takes its next copies from different folders; a
// disk's worker stays in one folder. Either way a new folder's contents come after its creation
// and a replacement after the deletion in its way, with one worker or several.
TEST(ClaimRuns, AWorkerWhoseCopiesOverlapWorksOnSeveralRunsInTurn) {
    struct Case {
        int workers;
        size_t runs;
        size_t firstFolders;  // how many folders the first three copies inside new ones are in
    };
    for (const Case& c : {Case{1, 1, 1}, Case{1, 3, 3}, Case{4, 3, 0}}) {
        SCOPED_TRACE(std::to_string(c.workers) + " workers, " + std::to_string(c.runs) + " runs");
        TempDataFolder data;
        TempFolder temp;
        const std::string src = temp.Path("src");
        const std::string dst = temp.Path("dst");
        std::vector<TreeEntry> source{File("x", "a file now")};
        for (const char* folder : {"a", "b", "c", "d", "e"}) {
            for (const char* file : {"1", "2", "3", "4"}) {
                source.push_back(File(std::string(folder) + "/" + file, folder));
            }
        }
        BuildTree(src, source);
        BuildTree(dst, {File("x/old", "was a folder")});
        auto order = std::make_shared<ChangeOrder>();
        const SyncOutcome outcome =
            SyncOnce(src, dst, ALL_OPTIONS, c.workers, true, false, nullptr,
                     [&] { return std::make_unique<OverlappingCopies>(c.runs, order); });
        ASSERT_TRUE(outcome.synced);
        EXPECT_EQ(FailedCount(outcome), 0u);
        EXPECT_EQ(DiffTrees(src, dst), "");

        std::set<std::string> done;
        std::vector<std::string> early;
        std::vector<std::string> firstFolders;
        for (const std::string& change : order->changes) {
            const std::string path = change.substr(change.find(' ') + 1);
            if (change.rfind("copied ", 0) == 0) {
                const std::string folder = FolderOfPath(path);
                const bool inNewFolder = folder != dst;
                const std::string awaited = inNewFolder ? "made " + folder : "removed " + path;
                if (!done.count(awaited)) early.push_back(change);
                if (inNewFolder && firstFolders.size() < 3) firstFolders.push_back(folder);
            }
            done.insert(change);
        }
        EXPECT_EQ(early, std::vector<std::string>{});
        if (c.firstFolders > 0) {
            EXPECT_EQ(std::set<std::string>(firstFolders.begin(), firstFolders.end()).size(),
                      c.firstFolders);
        }
    }
}

}  // namespace
