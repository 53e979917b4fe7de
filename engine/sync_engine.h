#pragma once
// One engine per task: the operation list, the analyser that fills it and the executor that
// carries it out. Both requests are made on the caller's (panel's) thread.
//
//   SyncEngine engine;
//   engine.StartAnalysis(src, dst, CMP_SIZE | CMP_WRITE_TIME, window, "job_1DIFF", details,
//                        {}, {});
//   // window receives WM_ANALYSIS_DONE (list final; StartSync may be called from the handler)
//   // and then WM_ANALYSIS_END (analysis log complete).
//   engine.StartSync(2, window, "job_1SYNC", listComplete, details, {}, {});
//   // window receives WM_SYNC_START, WM_COPY_PROGRESS posts, and WM_SYNC_DONE at the end.
//
// Engine threads keep everything they touch alive through shared ownership, so destroying the
// engine while they run is safe: the analysis stops at its next folder pair and sends nothing
// more; the workers are asked to stop and waited for within a bounded time.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/start_refusal.h"
#include "engine/sync_file_layer.h"
#include "engine/sync_operation.h"
#include "engine/thread_launch.h"
#include "engine/versions.h"

class CBaseFile;
class FolderAnalyzer;
class SyncExecutor;
class VersionsRun;

// What the last analysis saw of its source root, for the guard against mirroring a source
// that has gone (an unplugged drive, an unmounted share). Valid from WM_ANALYSIS_DONE on.
struct AnalysisFacts {
    bool sourceRootMissing = false;  // the source root did not exist before: nothing planned
    bool sourceRootEmpty = false;    // the source root holds no visible item
    size_t plannedDeletions = 0;     // OP_DELETE_FILE and OP_DELETE_FOLDER records
    size_t unreadableFolders = 0;    // folders whose listing failed
    // Items skipped (neither synchronised nor deleted) because their names have the form of a
    // copy's temporary file, each named by a red line of the analysis log.
    size_t reservedNames = 0;
    bool incomplete = false;  // the scan could not run (no listing thread): nothing planned
    // Target folders that hold leftovers of interrupted copies; the sync removes them.
    std::vector<std::string> leftoverFolders;
};

// Deletions planned against a source root that was missing or empty are most likely the result
// of an unplugged drive or an unmounted share: they are not carried out unasked.
inline bool DeletionGuardApplies(const AnalysisFacts& facts) {
    return (facts.sourceRootMissing || facts.sourceRootEmpty) && facts.plannedDeletions > 0;
}

// The sync log's red line for deletions held by the guard:
// "源目录不存在或为空,已拒绝执行<held>个删除操作".
std::string HeldDeletionsText(size_t held);

class SyncEngine {
public:
    SyncEngine();
    // analysisFiles: the file layer the analysis lists and makes folders with (tests pass one
    // that fails or waits on chosen paths); null for the disk.
    explicit SyncEngine(std::shared_ptr<CBaseFile> analysisFiles);
    // launcher: how the analysis starts its threads (tests pass one that fails); syncFiles: how
    // each sync worker makes its file layer (engine/sync_file_layer.h; empty for the disk).
    SyncEngine(std::shared_ptr<CBaseFile> analysisFiles, ThreadLauncher launcher,
               SyncFileLayer syncFiles = {});
    ~SyncEngine();
    SyncEngine(const SyncEngine&) = delete;
    SyncEngine& operator=(const SyncEngine&) = delete;

    // Refused while an analysis or a sync of this engine runs; for two folders that are the same
    // or one inside the other (a red line in the analysis log, and nothing is made); and for a
    // root that could not be made (the caller shows the refusal's message). Nothing is sent for
    // a refused analysis.
    StartResult StartAnalysis(const std::string& sourceFolder, const std::string& targetFolder,
                              uint32_t options, MessageTargetPtr window, const std::string& logName,
                              SharedFlag detailsFlag, const FilterList& fileFilters,
                              const FilterList& folderFilters);

    // Where the next analysis's sync keeps what it deletes or replaces (engine/versions_run.h);
    // read when an analysis starts. A versions folder that is the source, inside it or holding
    // it is refused like overlapping roots (VERSIONS_INSIDE_SOURCE), as is the target root itself;
    // one inside the target is never listed by the analysis.
    void SetVersions(const VersionsSettings& versions);
    // Of the last sync, from WM_SYNC_DONE on: its run folder (empty when it kept nothing) and
    // how many items went there (a deleted folder counts once).
    const std::string& VersionsRunFolder() const;
    size_t VersionedCount() const;

    // The file layers of the next analysis and its sync, as the constructor takes them (a task
    // whose folder moved to another machine). False, and nothing changed, while an analysis or
    // a sync of this engine runs.
    bool SetFileLayers(std::shared_ptr<CBaseFile> analysisFiles, SyncFileLayer syncFiles);

    // Plan only: the analysis makes no folder, not even a missing root (FolderAnalyzer).
    void SetPlanOnly(bool planOnly);

    // How many threads list folders during the analysis (FolderAnalyzer::SetListingThreads):
    // 1 to 8, or 0 for the machine's processor count (the default).
    void SetListingThreads(int threads);

    // After setting the list-complete flag of a running sync: wakes idle workers at once.
    void NotifyListComplete();

    // Refused while a sync of this engine runs, and while its analysis still scans: the list is
    // final from WM_ANALYSIS_DONE on.
    StartResult StartSync(int threadCount, MessageTargetPtr window, const std::string& logName,
                          SharedFlag listCompleteFlag, SharedFlag detailsFlag,
                          const FilterList& fileFilters, const FilterList& folderFilters);

    // The deletion guard. Marks every OP_DELETE_FILE and OP_DELETE_FOLDER record of the current
    // list that no worker has taken yet as OPSTATE_FAILED (not done: they are never claimed) and
    // returns how many it marked. The caller decides when: the headless runner when Facts() show
    // a missing or empty source root with planned deletions, the desktop program after asking
    // the user. Call it from WM_ANALYSIS_DONE, before StartSync:
    //
    //   case WM_ANALYSIS_DONE:
    //       if (DeletionGuardApplies(engine.Facts()))
    //           held = engine.HoldDeletions();   // the records show OPSTATE_FAILED afterwards
    //       engine.StartSync(...);
    size_t HoldDeletions();

    // The operation list. Read it only while no analysis is scanning (from WM_ANALYSIS_DONE on).
    const OperationList& Operations() const { return *list_; }
    AnalysisFacts Facts() const;
    bool AnalysisRunning() const;
    bool SyncRunning() const;

private:
    std::shared_ptr<OperationList> list_;
    // Of the last accepted analysis: no link below them is followed.
    std::string targetRoot_;
    std::string sourceRoot_;
    SyncFileLayer syncFiles_;
    VersionsSettings versions_;          // for the next analysis
    VersionsSettings analysedVersions_;  // of the last accepted analysis
    std::shared_ptr<VersionsRun> lastVersions_;
    mutable std::string runFolder_;
    std::shared_ptr<FolderAnalyzer> analyzer_;
    std::shared_ptr<SyncExecutor> executor_;
};
