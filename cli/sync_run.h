#pragma once
// One run of a task through the task runner (tasks/task_runner.h), as its panel runs it: the
// analysis, then (unless a dry run) the deletion guard and the sync, until WM_SYNC_DONE; the logs
// and progress on the console.

#include <string>

#include "cli/console_log.h"
#include "engine/sync_operation.h"
#include "tasks/sync_task.h"
#include "tasks/transfer_figures.h"

struct RunRequest {
    // The task to run: a stored one, or the folders and settings of the command line as a task
    // named "twinfold-sync" without an id.
    SyncTask task;
    bool dryRun = false;
    bool details = false;
    bool progress = true;  // the progress line on standard error (a terminal only)
    bool allowEmptySource = false;
    bool acceptNewHostKey = false;  // a remote host's unknown key is added to known_hosts
};

// Exit status: 0 everything done, 1 some operation failed or was refused (or a folder could not
// be read), 2 the task's settings are damaged or name a relative folder, the source is missing
// or no folder, the roots overlap, or a root could not be
// made, or a remote folder cannot be reached (host key, access) or both folders are remote; 1
// also when the connection to a remote folder was lost (the run ends at once); 128 + the signal's
// number when SIGINT, SIGTERM or SIGHUP stopped the run (the workers stop between chunks, and no
// copy in progress leaves a file behind).
int RunTask(const RunRequest& request, Console& console);

// The progress line: bytes copied of the total, percent, rate and time left.
std::string FormatProgress(uint64_t doneBytes, uint64_t totalBytes, uint64_t rateBytes,
                           uint64_t elapsedMs);
