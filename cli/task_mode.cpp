/*
 * Answers the two command-line requests that work on stored tasks: listing them and running one by
 * name. Both open the task database as a reader, then have LoadAllTasks hand them the tasks one at
 * a time through a callback. The listing prints each task as a tab-separated line as it arrives,
 * while the run collects the tasks of the wanted name and passes a single match to RunTask. A
 * database that cannot be opened or read ends either request with status 2.
 */
#include "cli/task_mode.h"

#include <string>
#include <vector>

#include "cli/sync_run.h"
#include "platform/escape_text.h"
#include "platform/folders.h"
#include "platform/message_box.h"
#include "platform/ole_date.h"
#include "store/ado_control.h"
#include "store/task_table.h"
#include "tasks/task_store.h"

namespace {

// Opens the data folder's database as the program does at start-up (creating it when missing);
// a failure is told by its reason, so that a database in use is never to be deleted.
bool OpenDatabase(CADOControl& database) {
    if (OpenTaskDatabase(database)) return true;
    ShowMessageBox(nullptr,
                   std::string(DatabaseOpenFailedText(database.LastConnectionFailure())) + " (" +
                       TaskDatabasePath() + ")",
                   "twinfold-sync", MB_ICONERROR | MB_OK);
    return false;
}

// Returns the exit status along with printing the message, so that both callers can end with its
// result.
int TasksUnreadable() {
    std::fprintf(stderr,
                 "twinfold-sync: the stored tasks cannot be read (see %s/log/cadocontrol.log)\n",
                 DataFolder().c_str());
    return 2;
}

// Only the clock part of the date is used: parts of 8, 5 and 0 give "08:05:00", whatever the day.
// A date that cannot be split gives "?".
std::string TimeOfDay(double date) {
    OleDateParts parts{};
    if (!OleDateToParts(date, parts)) return "?";
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.hour, parts.minute, parts.second);
    return text;
}

// Both timer kinds read the same field, timerdate; any other timertype, an unknown value included,
// is shown as disabled.
std::string TimerText(const SyncTask& task) {
    switch (task.timertype) {
        case TIMER_DAILY:
            return "每天执行 " + TimeOfDay(task.timerdate);
        case TIMER_INTERVAL:
            return "间隔执行 " + TimeOfDay(task.timerdate);
        default:
            return "禁用";
    }
}

// "-" when the task keeps no versions, else the folder and how many run folders it keeps.
std::string VersionsText(const SyncTask& task) {
    // An empty folder decides alone, whatever keepVersions holds. Otherwise 0 gives "(keep all)",
    // 5 gives "(keep 5)" and a negative number "(keep ?)".
    if (task.versionsFolder.empty()) return "-";
    const std::string count = task.keepVersions == 0  ? "all"
                              : task.keepVersions < 0 ? "?"
                                                      : std::to_string(task.keepVersions);
    return EscapeControlCharacters(task.versionsFolder) + " (keep " + count + ")";
}

constexpr const char* LIST_HEADER = "ID\tNAME\tFOLDERS\tTIMER\tVERSIONS\n";

}  // namespace

int ListStoredTasks(FILE* out) {
    CADOControl database(DatabaseUse::READER);
    if (!OpenDatabase(database)) return 2;
    // Printed only once the database is open; without any stored task the header stands alone and
    // the status is 0.
    std::fputs(LIST_HEADER, out);
    bool loaded = LoadAllTasks(
        [out](const SyncTask& task, int) {
            const char* arrow = task.syncmode == MODE_1_TO_2   ? " -> "
                                : task.syncmode == MODE_2_TO_1 ? " <- "
                                                               : " ?? ";
            // One line per task, whatever its texts hold (tabs and line breaks are escaped).
            std::fprintf(out, "%d\t%s\t%s%s%s\t%s\t%s\n", task.id,
                         EscapeControlCharacters(task.TaskName).c_str(),
                         EscapeControlCharacters(task.Folder1).c_str(), arrow,
                         EscapeControlCharacters(task.Folder2).c_str(), TimerText(task).c_str(),
                         VersionsText(task).c_str());
            return true;
        },
        &database);
    // Lines printed before a failed load stay in the output, so only the status tells whether the
    // list is complete.
    return loaded ? 0 : TasksUnreadable();
}

int RunStoredTask(const CliOptions& options, Console& console) {
    CADOControl database(DatabaseUse::READER);
    if (!OpenDatabase(database)) return 2;
    std::vector<SyncTask> matches;
    bool loaded = LoadAllTasks(
        [&](const SyncTask& task, int) {
            // The name must match exactly, upper and lower case included. The task is copied
            // because it is used after the load has ended.
            if (task.TaskName == options.task) matches.push_back(task);
            return true;
        },
        &database);
    // Checked before the matches are counted, since an incomplete load could pass for a missing or
    // a unique name.
    if (!loaded) return TasksUnreadable();
    if (matches.size() != 1) {
        if (matches.empty()) {
            std::fprintf(stderr, "twinfold-sync: no stored task is named '%s' (see --list)\n",
                         EscapeControlCharacters(options.task).c_str());
        } else {
            std::fprintf(stderr,
                         "twinfold-sync: %zu stored tasks are named '%s'; rename all but one\n",
                         matches.size(), EscapeControlCharacters(options.task).c_str());
        }
        return 2;
    }
    RunRequest request;
    request.task = matches.front();
    request.dryRun = options.dryRun;
    request.details = options.details;
    request.progress = !options.quiet;
    request.allowEmptySource = options.allowEmptySource;
    request.acceptNewHostKey = options.acceptNewHostKey;
    return RunTask(request, console);
}
