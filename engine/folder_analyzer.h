#pragma once
// Folder analysis: walks a source and a target tree level by level on a thread of its own and
// fills the operation list with what makes the target match the source.
//
//   analyzer.StartAnalysis(list, "/data/photos", "/backup/photos", CMP_SIZE | CMP_WRITE_TIME,
//                          window, "job_1DIFF", details, fileFilters, folderFilters);
//   // thread: start lines, scan, WM_ANALYSIS_DONE (wParam = &byte total), timing and count
//   // lines, detail lines while the details flag is set, WM_ANALYSIS_END (wParam = count).
//
// The thread is detached and owns, through shared pointers, everything it touches (its run
// state, the list, the file layer), so the analyser may be destroyed while it runs: the scan
// then stops at the next folder pair and nothing more is sent to the window.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/base_file.h"
#include "engine/sync_engine.h"
#include "engine/sync_operation.h"
#include "engine/thread_launch.h"

class FolderAnalyzer {
public:
    // files: the file layer for listing and for making the two roots (a CDiskFile by default;
    // tests pass one that fails or waits on chosen paths). launcher: starts the analysis thread
    // and the listing threads (LaunchThread by default; tests pass one that fails).
    explicit FolderAnalyzer(std::shared_ptr<CBaseFile> files = nullptr,
                            ThreadLauncher launcher = nullptr);
    ~FolderAnalyzer();  // asks a running scan to stop; does not wait
    FolderAnalyzer(const FolderAnalyzer&) = delete;
    FolderAnalyzer& operator=(const FolderAnalyzer&) = delete;

    // Makes both roots (a root that cannot be made is refused with its folder and the system's
    // reason, for the caller to show). A source root that was missing plans nothing: a red line
    // of the analysis log names it, and the facts tell sourceRootMissing.
    StartResult StartAnalysis(std::shared_ptr<OperationList> list, const std::string& sourceFolder,
                              const std::string& targetFolder, uint32_t options,
                              MessageTargetPtr window, const std::string& logName,
                              SharedFlag detailsFlag, const FilterList& fileFilters,
                              const FilterList& folderFilters);

    // The file layer of the next analysis (null: the disk); a scan already going keeps its own.
    void SetFiles(std::shared_ptr<CBaseFile> files);

    // The versions folder of the next analysis (empty for none): one that overlaps the source,
    // or is the target root, is refused; one inside the target is never listed (neither is a
    // source item in the same place). Read when an analysis starts.
    void SetVersionsFolder(std::string folder);

    // Plan only (a dry run): StartAnalysis makes no folder. A missing root is planned as an
    // empty folder, so a missing target is all "to be created"; a root that could not be made
    // (something other than a folder in its way) is refused as when making it fails.
    void SetPlanOnly(bool planOnly);

    // How many threads list folders ahead of the scan (1 to MAX_LISTING_THREADS; 0 or less: the
    // machine's processor count, the default). The list, the log and the messages are the same
    // for every count. Read when an analysis starts.
    void SetListingThreads(int threads);

    // From an accepted StartAnalysis until the WM_ANALYSIS_END handler has returned.
    bool Running() const;
    // From an accepted StartAnalysis until the scan has ended (just before WM_ANALYSIS_DONE):
    // meanwhile the operation list grows, and no sync may read it.
    bool Scanning() const;
    // What the last analysis saw; complete from WM_ANALYSIS_DONE on.
    AnalysisFacts Facts() const;
    struct Shared;

private:
    // Writes text as a red line into the analysis log; the refusal with that text.
    StartResult Refuse(const std::string& logName, StartRefusal refusal, const std::string& text);

    std::shared_ptr<Shared> shared_;
};

// Analysis threads still running in this process (a destroyed engine's thread included), and a
// wait for all of them to end; for tests and orderly shutdown.
size_t LiveAnalysisThreads();
bool WaitForAnalysisThreads(std::chrono::milliseconds timeout);

// The analysis log's texts for the lines of one operation (colour, operation and comparison).
struct DetailTexts {
    const char* colour = "";
    std::string operation;
    std::string comparison;
};
DetailTexts DescribeOperation(uint32_t operation, uint32_t compareResult);
