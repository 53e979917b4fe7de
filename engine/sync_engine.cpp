/*
 * Joins one operation list to the analyser that fills it and the executor that works through it.
 * An accepted analysis leaves its two roots and its versions settings here, and the next sync is
 * built from them together with the analyser's leftover folders. The two starts exclude each
 * other: no analysis begins while a sync runs, and no sync while the scan is still filling the
 * list.
 */
#include "engine/sync_engine.h"

#include <ctime>

#include "engine/base_file.h"
#include "engine/folder_analyzer.h"
#include "engine/sync_executor.h"
#include "engine/versions_run.h"

SyncEngine::SyncEngine() : SyncEngine(nullptr) {}

SyncEngine::SyncEngine(std::shared_ptr<CBaseFile> analysisFiles)
    : SyncEngine(std::move(analysisFiles), nullptr) {}

SyncEngine::SyncEngine(std::shared_ptr<CBaseFile> analysisFiles, ThreadLauncher launcher,
                       SyncFileLayer syncFiles)
    : list_(std::make_shared<OperationList>()),
      syncFiles_(std::move(syncFiles)),
      analyzer_(std::make_shared<FolderAnalyzer>(std::move(analysisFiles), std::move(launcher))),
      executor_(std::make_shared<SyncExecutor>()) {}

// The executor first (its workers are stopped and waited for), then the analyser (a running
// scan is asked to stop; its thread keeps what it uses alive), then the list.
SyncEngine::~SyncEngine() {
    executor_.reset();
    analyzer_.reset();
    list_.reset();
}

StartResult SyncEngine::StartAnalysis(const std::string& sourceFolder,
                                      const std::string& targetFolder, uint32_t options,
                                      MessageTargetPtr window, const std::string& logName,
                                      SharedFlag detailsFlag, const FilterList& fileFilters,
                                      const FilterList& folderFilters) {
    // The analysis empties the list that the workers of a running sync are reading.
    if (executor_->Running()) return {StartRefusal::SYNC_RUNNING};
    // Handed over before the start, since the versions folder can itself be a reason to refuse it.
    analyzer_->SetVersionsFolder(versions_.folder);
    StartResult started =
        analyzer_->StartAnalysis(list_, sourceFolder, targetFolder, options, std::move(window),
                                 logName, std::move(detailsFlag), fileFilters, folderFilters);
    // A refusal leaves the roots and versions of the last accepted analysis in place.
    if (!started) return started;
    targetRoot_ = targetFolder;
    sourceRoot_ = sourceFolder;
    // A snapshot: a SetVersions call made after this point waits for the next analysis and does
    // not change the sync of this one.
    analysedVersions_ = versions_;
    return started;
}

StartResult SyncEngine::StartSync(int threadCount, MessageTargetPtr window,
                                  const std::string& logName, SharedFlag listCompleteFlag,
                                  SharedFlag detailsFlag, const FilterList& fileFilters,
                                  const FilterList& folderFilters) {
    // Scanning rather than Running: the list is final at WM_ANALYSIS_DONE, while the analysis
    // still has its log to finish, and a sync may start from that handler.
    if (analyzer_->Scanning()) return {StartRefusal::STILL_SCANNING};
    std::shared_ptr<VersionsRun> versions;
    if (!analysedVersions_.folder.empty()) {
        versions = std::make_shared<VersionsRun>(analysedVersions_, targetRoot_, time(nullptr));
    }
    SyncTarget target{targetRoot_, analyzer_->Facts().leftoverFolders, sourceRoot_, syncFiles_,
                      versions};
    if (!executor_->StartSync(list_, threadCount, std::move(window), logName,
                              std::move(listCompleteFlag), std::move(detailsFlag), fileFilters,
                              folderFilters, std::move(target))) {
        return {StartRefusal::SYNC_RUNNING};
    }
    // Only once the sync is accepted, so a refused call keeps the results of the earlier run
    // readable.
    lastVersions_ = std::move(versions);
    return {};
}

void SyncEngine::SetVersions(const VersionsSettings& versions) {
    versions_ = versions;
}

// The reference is to a member rewritten by each call, so copy the text to keep it past the next
// one.
const std::string& SyncEngine::VersionsRunFolder() const {
    runFolder_ = lastVersions_ ? lastVersions_->RunFolder() : std::string();
    return runFolder_;
}

size_t SyncEngine::VersionedCount() const {
    return lastVersions_ ? lastVersions_->Count() : 0;
}

void SyncEngine::NotifyListComplete() {
    executor_->NotifyListComplete();
}

AnalysisFacts SyncEngine::Facts() const {
    return analyzer_->Facts();
}

// Both checks come before either change, so the two layers are replaced together or not at all.
bool SyncEngine::SetFileLayers(std::shared_ptr<CBaseFile> analysisFiles, SyncFileLayer syncFiles) {
    if (analyzer_->Running() || executor_->Running()) return false;
    analyzer_->SetFiles(std::move(analysisFiles));
    syncFiles_ = std::move(syncFiles);
    return true;
}

void SyncEngine::SetPlanOnly(bool planOnly) {
    analyzer_->SetPlanOnly(planOnly);
}

void SyncEngine::SetListingThreads(int threads) {
    analyzer_->SetListingThreads(threads);
}

bool SyncEngine::AnalysisRunning() const {
    return analyzer_->Running();
}

bool SyncEngine::SyncRunning() const {
    return executor_->Running();
}
