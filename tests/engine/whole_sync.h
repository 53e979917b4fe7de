#pragma once
// Whole syncs through the engine, as a panel runs them: one analysis followed by its sync, what
// a new analysis would still plan, and the records that failed.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base_file.h"
#include "engine/folder_analyzer.h"
#include "engine/sync_engine.h"
#include "tests/engine/sync_test_support.h"

inline constexpr uint32_t ALL_OPTIONS = CMP_ATTRIBUTES | CMP_WRITE_TIME | CMP_SIZE |
                                        CMP_CREATION_TIME | CMP_ACCESS_TIME | OPT_DELETE_SURPLUS;

struct SyncOutcome {
    bool analysed = false;
    bool synced = false;
    AnalysisFacts facts;
    size_t held = 0;
    std::vector<SyncOperation> operations;  // with their final states
    std::vector<std::string> syncLines;
    std::string versionsRunFolder;  // the sync's run folder of kept versions (empty: none)
    size_t versioned = 0;
};

// One analysis followed by its sync, started from WM_ANALYSIS_DONE as the panel does; the list
// becomes complete once that handler has started the sync. holdGuarded: hold the deletions when
// the source root is missing or empty, as the headless runner does. analysisFiles: the file
// layer of the analysis (null for the disk); syncFiles: how the workers make theirs; versions:
// where the sync keeps what it deletes or replaces.
inline SyncOutcome SyncOnce(const std::string& source, const std::string& target, uint32_t options,
                            int threads, bool syncIt = true, bool holdGuarded = false,
                            std::shared_ptr<CBaseFile> analysisFiles = nullptr,
                            SyncFileLayer syncFiles = {}, const VersionsSettings& versions = {}) {
    SyncOutcome outcome;
    SyncEngine engine(std::move(analysisFiles), nullptr, std::move(syncFiles));
    engine.SetVersions(versions);
    HeldSyncLog syncLog;
    MessageRecorder window;
    SharedFlag complete = MakeFlag(0);
    SharedFlag details = MakeFlag(0);
    window.OnMessage(WM_ANALYSIS_DONE, [&](const RecordedMessage&) {
        outcome.facts = engine.Facts();
        const AnalysisFacts& f = outcome.facts;
        if (holdGuarded && (f.sourceRootMissing || f.sourceRootEmpty) && f.plannedDeletions > 0) {
            outcome.held = engine.HoldDeletions();
        }
        if (syncIt) {
            outcome.synced = static_cast<bool>(engine.StartSync(
                threads, window.Target(), syncLog.Name(), complete, details, {}, {}));
        }
        complete->store(1);
        return 0;
    });
    outcome.analysed = static_cast<bool>(engine.StartAnalysis(
        source, target, options, window.Target(), "tree_test_DIFF", details, {}, {}));
    if (!outcome.analysed) return outcome;
    EXPECT_TRUE(window.WaitFor(WM_ANALYSIS_END));
    if (outcome.synced) {
        EXPECT_TRUE(window.WaitFor(WM_SYNC_DONE));
        outcome.versionsRunFolder = engine.VersionsRunFolder();
        outcome.versioned = engine.VersionedCount();
    }
    outcome.operations = engine.Operations();
    outcome.syncLines = Normalise(syncLog.Window().Lines());
    return outcome;
}

// What an analysis under the options (every one unless told) would still plan, one line per
// record.
inline std::vector<std::string> StillPlanned(const std::string& source, const std::string& target,
                                             uint32_t options = ALL_OPTIONS) {
    std::vector<std::string> planned;
    for (const SyncOperation& op : SyncOnce(source, target, options, 1, false).operations) {
        planned.push_back(std::to_string(op.operation) + "/" + std::to_string(op.compareResult) +
                          " " + op.targetPath);
    }
    return planned;
}

inline size_t FailedCount(const SyncOutcome& outcome) {
    size_t failed = 0;
    for (const SyncOperation& op : outcome.operations) failed += op.state == OPSTATE_FAILED;
    return failed;
}
