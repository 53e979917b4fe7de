// The claim cursor and the folder dependencies of one sync run, without workers.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "engine/sync_run.h"

namespace {

std::shared_ptr<OperationList> ListOf(const std::vector<std::pair<uint32_t, std::string>>& ops) {
    auto list = std::make_shared<OperationList>();
    for (const auto& [operation, target] : ops) {
        SyncOperation& op = list->emplace_back();
        op.operation = operation;
        op.targetPath = target;
    }
    return list;
}

SyncSettings SettingsFor(std::shared_ptr<OperationList> list) {
    SyncSettings settings;
    settings.list = std::move(list);
    return settings;
}

std::vector<long> ClaimAll(SyncRun& run) {
    std::vector<long> claims;
    SyncOperation* record = nullptr;
    for (long i = run.ClaimNext(record); i >= 0; i = run.ClaimNext(record)) {
        EXPECT_EQ(record, &run.List()[static_cast<size_t>(i)]);
        EXPECT_EQ(record->state.load(), OPSTATE_TAKEN);
        claims.push_back(i);
    }
    EXPECT_EQ(record, nullptr);
    return claims;
}

TEST(SyncRunClaims, ClaimsFollowListOrderAndTheCursorCountsClaims) {
    struct Case {
        std::vector<uint32_t> states;
        std::vector<long> claims;
    };
    const uint32_t P = OPSTATE_PENDING;
    const uint32_t F = OPSTATE_FAILED;
    const uint32_t D = OPSTATE_DONE;
    for (const Case& c : {
             Case{{}, {}},
             Case{{P, P, P}, {0, 1, 2}},
             Case{{F, F, P, P}, {2, 3}},
             Case{{P, F, P, D, P}, {0, 2, 4}},
         }) {
        auto list = ListOf(
            std::vector<std::pair<uint32_t, std::string>>(c.states.size(), {OP_SYNC_FILE, "/t/x"}));
        for (size_t i = 0; i < c.states.size(); ++i) (*list)[i].state = c.states[i];
        SyncRun run(SettingsFor(list));
        EXPECT_EQ(ClaimAll(run), c.claims);
    }
}

// The cursor does not jump to the record it found: after two claims over two failed records it
// stands at 2, so a record that is pending again before it (only possible here, by hand) is
// found only once the scan wraps around.
TEST(SyncRunClaims, TheCursorWrapsAfterTheLastIndex) {
    auto list = ListOf({{OP_SYNC_FILE, "/t/a"}, {OP_SYNC_FILE, "/t/b"}, {OP_SYNC_FILE, "/t/c"}});
    SyncRun run(SettingsFor(list));
    EXPECT_EQ(ClaimAll(run), (std::vector<long>{0, 1, 2}));  // cursor back at 0
    (*list)[1].state = OPSTATE_PENDING;
    (*list)[2].state = OPSTATE_PENDING;
    SyncOperation* record = nullptr;
    EXPECT_EQ(run.ClaimNext(record), 1);  // from 0: the first pending one; cursor 1
    (*list)[0].state = OPSTATE_PENDING;
    EXPECT_EQ(run.ClaimNext(record), 2);  // from 1 on first; cursor 2
    EXPECT_EQ(run.ClaimNext(record), 0);  // nothing from 2 on: wraps to 0
}

// The runs that claims hand out one after the other, nothing finished meanwhile.
std::vector<std::pair<long, long>> ClaimAllRuns(SyncRun& run, long runsPerWorker = 1) {
    std::vector<std::pair<long, long>> claims;
    for (SyncRun::Claim claim = run.ClaimRun(runsPerWorker); claim.first >= 0;
         claim = run.ClaimRun(runsPerWorker)) {
        for (long i = claim.first; i < claim.end; ++i) {
            EXPECT_EQ(run.List()[static_cast<size_t>(i)].state.load(), OPSTATE_TAKEN) << i;
        }
        claims.emplace_back(claim.first, claim.end);
    }
    return claims;
}

// A run holds consecutive pending records of one folder; it never reaches into another folder's
// records, past a record that is not pending, or to a record that waits for more than its first
// one; a deletion that others wait for is claimed alone, and a folder's creation or mode change
// heads the run of the records directly inside it (unless it waits for a deletion itself); its
// length is bounded by MAX_RUN and by a share of what is left for the workers.
TEST(SyncRunClaims, RunsHoldConsecutiveRecordsOfOneFolderThatWaitForNothingMore) {
    constexpr uint32_t DIR = FILE_ATTRIBUTE_DIRECTORY;
    struct Op {
        uint32_t operation;
        std::string target;
        uint32_t state = OPSTATE_PENDING;
        uint32_t attributes = 0;
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<std::pair<long, long>> runs;
        int workers = 1;
        long runsPerWorker = 1;
    };
    std::vector<Op> many(70, Op{OP_SYNC_FILE, "/t/a/f"});
    std::vector<Op> eight(8, Op{OP_SYNC_FILE, "/t/a/f"});
    for (const Case& c : std::vector<Case>{
             {"folders",
              {{OP_SYNC_FILE, "/t/a/1"},
               {OP_SYNC_TIME, "/t/a/2"},
               {OP_SYNC_FILE, "/t/b/1"},
               {OP_SYNC_FILE, "/t/ab/1"},
               {OP_SYNC_FILE, "/t/a/3"},
               {OP_SYNC_FILE, "/t/a/b/1"}},
              {{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}},
             {"a new folder heads the run of its contents",
              {{OP_SYNC_FILE, "/t/0"},
               {OP_CREATE_FOLDER, "/t/d"},
               {OP_SYNC_FILE, "/t/d/a"},
               {OP_SYNC_FILE, "/t/d/b"},
               {OP_CREATE_FOLDER, "/t/d/e"},
               {OP_SYNC_FILE, "/t/d/e/c"},
               {OP_SYNC_FILE, "/t/d/f"},
               {OP_SYNC_FILE, "/t/g"}},
              {{0, 1}, {1, 4}, {4, 6}, {6, 7}, {7, 8}}},
             {"a folder's mode change heads the run of its contents",
              {{OP_SYNC_ATTRIBUTES, "/t/a", OPSTATE_PENDING, DIR},
               {OP_SYNC_FILE, "/t/a/x"},
               {OP_SYNC_FILE, "/t/a/y"},
               {OP_SYNC_ATTRIBUTES, "/t/b"},
               {OP_SYNC_FILE, "/t/c"}},
              {{0, 3}, {3, 5}}},
             {"a deletion in the way alone, its replacement too",
              {{OP_SYNC_FILE, "/t/a"},
               {OP_DELETE_FOLDER, "/t/x"},
               {OP_SYNC_FILE, "/t/x"},
               {OP_SYNC_FILE, "/t/y"},
               {OP_DELETE_FILE, "/t/z"},
               {OP_SYNC_FILE, "/t/w"}},
              {{0, 1}, {1, 2}, {2, 3}, {3, 6}}},
             {"a new folder in the place of a deleted file alone",
              {{OP_DELETE_FILE, "/t/x"},
               {OP_CREATE_FOLDER, "/t/x"},
               {OP_SYNC_FILE, "/t/x/a"},
               {OP_SYNC_FILE, "/t/x/b"}},
              {{0, 1}, {1, 2}, {2, 4}}},
             {"a deletion already executed holds nothing up",
              {{OP_DELETE_FOLDER, "/t/x", OPSTATE_DONE},
               {OP_SYNC_FILE, "/t/a"},
               {OP_SYNC_FILE, "/t/x"},
               {OP_DELETE_FOLDER, "/t/q", OPSTATE_FAILED},
               {OP_SYNC_FILE, "/t/q"}},
              {{1, 3}, {4, 5}}},
             {"records taken or settled end a run",
              {{OP_SYNC_FILE, "/t/a/1"},
               {OP_SYNC_FILE, "/t/a/2", OPSTATE_TAKEN},
               {OP_SYNC_FILE, "/t/a/3"},
               {OP_SYNC_FILE, "/t/a/4", OPSTATE_DONE},
               {OP_SYNC_FILE, "/t/a/5"}},
              {{0, 1}, {2, 3}, {4, 5}}},
             {"at most MAX_RUN", many, {{0, 64}, {64, 70}}},
             {"a share of what is left for each of 4 workers",
              eight,
              {{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}},
              4},
             {"as many shares for 2 workers that hold 2 runs each",
              eight,
              {{0, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}, {6, 7}, {7, 8}},
              2,
              2},
         }) {
        SCOPED_TRACE(c.name);
        auto list = std::make_shared<OperationList>();
        for (const Op& op : c.ops) {
            SyncOperation& record = list->emplace_back();
            record.operation = op.operation;
            record.targetPath = op.target;
            record.state = op.state;
            record.sourceEntry.attributes = op.attributes;
        }
        SyncSettings settings = SettingsFor(list);
        settings.threadCount = c.workers;
        SyncRun run(std::move(settings));
        EXPECT_EQ(ClaimAllRuns(run, c.runsPerWorker), c.runs);
    }
}

// A stopped worker gives back what it did not begin: the next claim hands it out again.
TEST(SyncRunClaims, RecordsGivenBackAreClaimedAgain) {
    auto list = ListOf({{OP_SYNC_FILE, "/t/a"}, {OP_SYNC_FILE, "/t/b"}, {OP_SYNC_FILE, "/t/c"}});
    SyncRun run(SettingsFor(list));
    const SyncRun::Claim claim = run.ClaimRun();
    ASSERT_EQ(claim.first, 0);
    ASSERT_EQ(claim.end, 3);
    run.GiveBack(1, 3);
    EXPECT_EQ((*list)[1].state.load(), OPSTATE_PENDING);
    EXPECT_EQ(ClaimAllRuns(run), (std::vector<std::pair<long, long>>{{1, 3}}));
}

TEST(SyncRunDependencies, EachRecordWaitsForTheNearestFolderCreationAboveIt) {
    auto list = ListOf({
        {OP_CREATE_FOLDER, "/t/a"},    // 0
        {OP_SYNC_FILE, "/t/a/x"},      // 1 -> 0
        {OP_CREATE_FOLDER, "/t/a/b"},  // 2 -> 0
        {OP_SYNC_FILE, "/t/a/b/y"},    // 3 -> 2
        {OP_SYNC_FILE, "/t/a/z"},      // 4 -> 0
        {OP_SYNC_FILE, "/t/ab"},       // 5: a sibling sharing the prefix
        {OP_DELETE_FOLDER, "/t/old"},  // 6
        {OP_CREATE_FOLDER, "/t/c"},    // 7
        {OP_CREATE_FOLDER, "/t/c/d"},  // 8 -> 7
        {OP_SYNC_FILE, "/t/c/d/e/f"},  // 9 -> 8
        {OP_SYNC_FILE, "/u/q"},        // 10
    });
    SyncRun run(SettingsFor(list));
    std::vector<long> dependencies;
    for (long i = 0; i < static_cast<long>(list->size()); ++i) {
        dependencies.push_back(run.DependencyOf(i));
    }
    EXPECT_EQ(dependencies, (std::vector<long>{-1, 0, 0, 2, 0, -1, -1, -1, 7, 8, -1}));
}

TEST(SyncRunDependencies, ADependentRecordWaitsUntilItsFolderIsSettled) {
    for (bool folderMade : {true, false}) {
        SCOPED_TRACE(folderMade);
        auto list = ListOf({{OP_CREATE_FOLDER, "/t/a"}, {OP_SYNC_FILE, "/t/a/x"}});
        SyncRun run(SettingsFor(list));
        SyncOperation* record = nullptr;
        ASSERT_EQ(run.ClaimNext(record), 0);
        ASSERT_EQ(run.ClaimNext(record), 1);
        std::atomic<bool> returned{false};
        auto waiter = std::async(std::launch::async, [&] {
            bool result = run.AwaitDependency(1);
            returned = true;
            return result;
        });
        EXPECT_FALSE(returned.load());
        run.Finish(0, folderMade);
        EXPECT_EQ(waiter.get(), folderMade);
    }
}

TEST(SyncRunDependencies, ARecordWaitsForTheLastEarlierDeletionOfItsPath) {
    auto list = ListOf({
        {OP_SYNC_FILE, "/t/x"},         // 0: before the deletion
        {OP_DELETE_FOLDER, "/t/x"},     // 1
        {OP_SYNC_FILE, "/t/x"},         // 2 -> 1
        {OP_DELETE_FILE, "/t/y"},       // 3
        {OP_CREATE_FOLDER, "/t/y"},     // 4 -> 3
        {OP_SYNC_FILE, "/t/y/f"},       // 5: waits for its folder only
        {OP_SYNC_ATTRIBUTES, "/t/xx"},  // 6: another path
        {OP_DELETE_FILE, "/t/x"},       // 7 -> 1 (not that it would make sense)
        {OP_SYNC_TIME, "/t/x"},         // 8 -> 7
    });
    SyncRun run(SettingsFor(list));
    std::vector<long> deletions;
    for (long i = 0; i < static_cast<long>(list->size()); ++i) {
        deletions.push_back(run.DeletionBefore(i));
    }
    EXPECT_EQ(deletions, (std::vector<long>{-1, -1, 1, -1, 3, -1, -1, 1, 7}));
    EXPECT_EQ(run.DependencyOf(5), 4);
}

// Whether the deletion worked or not, the replacing record then runs and reports for itself.
TEST(SyncRunDependencies, ARecordWaitsUntilTheDeletionInItsWayIsSettled) {
    for (bool deleted : {true, false}) {
        SCOPED_TRACE(deleted);
        auto list = ListOf({{OP_DELETE_FOLDER, "/t/x"}, {OP_SYNC_FILE, "/t/x"}});
        SyncRun run(SettingsFor(list));
        SyncOperation* record = nullptr;
        ASSERT_EQ(run.ClaimNext(record), 0);
        ASSERT_EQ(run.ClaimNext(record), 1);
        std::atomic<bool> returned{false};
        auto waiter = std::async(std::launch::async, [&] {
            bool result = run.AwaitDependency(1);
            returned = true;
            return result;
        });
        EXPECT_FALSE(returned.load());
        run.Finish(0, deleted);
        EXPECT_TRUE(waiter.get());
    }
}

// The mode change of a folder on both sides (its record keeps the folder bit) may give the
// folder its owner's write access back: what is planned inside waits for it, and then runs
// whatever its outcome. A file's mode change is nobody's dependency.
TEST(SyncRunDependencies, RecordsInsideAFolderWaitForItsModeChangeWhateverItsOutcome) {
    for (bool changed : {true, false}) {
        SCOPED_TRACE(changed);
        auto list = ListOf({
            {OP_SYNC_ATTRIBUTES, "/t/a"},    // 0: a folder
            {OP_SYNC_FILE, "/t/a/x"},        // 1 -> 0
            {OP_CREATE_FOLDER, "/t/a/new"},  // 2 -> 0
            {OP_SYNC_FILE, "/t/a/new/y"},    // 3 -> 2
            {OP_SYNC_ATTRIBUTES, "/t/b"},    // 4: a file
            {OP_SYNC_TIME, "/t/b/z"},        // 5 (not that it would make sense)
        });
        (*list)[0].sourceEntry.attributes = FILE_ATTRIBUTE_DIRECTORY;
        (*list)[4].sourceEntry.attributes = FILE_ATTRIBUTE_READONLY;
        SyncRun run(SettingsFor(list));
        std::vector<long> dependencies;
        for (long i = 0; i < static_cast<long>(list->size()); ++i) {
            dependencies.push_back(run.DependencyOf(i));
        }
        EXPECT_EQ(dependencies, (std::vector<long>{-1, 0, 0, 2, -1, -1}));
        SyncOperation* record = nullptr;
        ASSERT_EQ(run.ClaimNext(record), 0);
        ASSERT_EQ(run.ClaimNext(record), 1);
        std::atomic<bool> returned{false};
        auto waiter = std::async(std::launch::async, [&] {
            bool result = run.AwaitDependency(1);
            returned = true;
            return result;
        });
        EXPECT_FALSE(returned.load());
        run.Finish(0, changed);
        EXPECT_TRUE(waiter.get());
    }
}

TEST(SyncRunDependencies, AStopEndsTheWaitWithoutTheFolder) {
    auto list = ListOf({{OP_CREATE_FOLDER, "/t/a"}, {OP_SYNC_FILE, "/t/a/x"}});
    SyncRun run(SettingsFor(list));
    SyncOperation* record = nullptr;
    run.ClaimNext(record);
    run.ClaimNext(record);
    auto waiter = std::async(std::launch::async, [&] { return run.AwaitDependency(1); });
    run.RequestStop();
    EXPECT_FALSE(waiter.get());
}

}  // namespace
