#pragma once
// One run of the engine, driven the way a task panel drives it: StartAnalysis, then (unless a
// dry run) StartSync from the WM_ANALYSIS_DONE handler, until WM_SYNC_DONE.

#include <string>

#include "cli/console_log.h"
#include "engine/sync_operation.h"
#include "tasks/transfer_figures.h"

struct RunRequest {
    std::string source;  // absolute folders, already ordered by direction
    std::string target;
    uint32_t options = 0;
    FilterList fileFilters;
    FilterList folderFilters;
    int threads = 1;
    bool dryRun = false;
    bool details = false;
    bool progress = true;  // the progress line on standard error (a terminal only)
    bool allowEmptySource = false;
    std::string logBaseName;  // the streams are logBaseName + "DIFF" and + "SYNC"
};

// Exit status: 0 everything done, 1 some operation failed or was refused (or a folder could not
// be read), 2 the source is missing or no folder, the roots overlap, or a root could not be
// made; 128 + the signal's number when SIGINT, SIGTERM or SIGHUP stopped the run (the workers
// stop between chunks, and no copy in progress leaves a file behind).
int RunFolderPair(const RunRequest& request, Console& console);

// The progress line: bytes copied of the total, percent, rate and time left.
std::string FormatProgress(uint64_t doneBytes, uint64_t totalBytes, uint64_t rateBytes,
                           uint64_t elapsedMs);
