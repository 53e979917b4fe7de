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
#include "tasks/task_log_name.h"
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

int TasksUnreadable() {
    std::fprintf(stderr,
                 "twinfold-sync: the stored tasks cannot be read (see %s/log/cadocontrol.log)\n",
                 DataFolder().c_str());
    return 2;
}

std::string TimeOfDay(double date) {
    OleDateParts parts{};
    if (!OleDateToParts(date, parts)) return "?";
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts.hour, parts.minute, parts.second);
    return text;
}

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

constexpr const char* LIST_HEADER = "ID\tNAME\tFOLDERS\tTIMER\n";

// The value a damaged setting has, as a message names it.
std::string SettingText(const char* what, int32_t value) {
    if (value == UNREADABLE_SETTING) {
        return std::string("an unreadable ") + what + " (no 32-bit whole number)";
    }
    return std::string("the ") + what + " " + std::to_string(value);
}

// A damaged row must never run: a direction that is neither value could mirror the wrong way
// with deletions, and a thread count out of range was never chosen by anyone.
bool CheckStoredSettings(const SyncTask& task) {
    const std::string name = EscapeControlCharacters(task.TaskName);
    switch (FindDamagedSetting(task)) {
        case DamagedSetting::DIRECTION:
            std::fprintf(stderr,
                         "twinfold-sync: task '%s' has %s, which is neither %d (folder 1 to folder "
                         "2) nor %d (folder 2 to folder 1); correct the task\n",
                         name.c_str(), SettingText("direction", task.syncmode).c_str(), MODE_1_TO_2,
                         MODE_2_TO_1);
            return false;
        case DamagedSetting::THREAD_COUNT:
            std::fprintf(stderr,
                         "twinfold-sync: task '%s' has %s, outside 0 to %d (1 to %d workers); "
                         "correct the task\n",
                         name.c_str(), SettingText("thread count", task.threadcount).c_str(),
                         MAX_THREADCOUNT, MAX_THREADCOUNT + 1);
            return false;
        case DamagedSetting::NONE:
            break;
    }
    return true;
}

}  // namespace

int ListStoredTasks(FILE* out) {
    CADOControl database(DatabaseUse::READER);
    if (!OpenDatabase(database)) return 2;
    std::fputs(LIST_HEADER, out);
    bool loaded = LoadAllTasks([out](const SyncTask& task, int) {
        const char* arrow = task.syncmode == MODE_1_TO_2   ? " -> "
                            : task.syncmode == MODE_2_TO_1 ? " <- "
                                                           : " ?? ";
        // One line per task, whatever its texts hold (tabs and line breaks are escaped).
        std::fprintf(out, "%d\t%s\t%s%s%s\t%s\n", task.id,
                     EscapeControlCharacters(task.TaskName).c_str(),
                     EscapeControlCharacters(task.Folder1).c_str(), arrow,
                     EscapeControlCharacters(task.Folder2).c_str(), TimerText(task).c_str());
        return true;
    });
    return loaded ? 0 : TasksUnreadable();
}

int RunStoredTask(const CliOptions& options, Console& console) {
    CADOControl database(DatabaseUse::READER);
    if (!OpenDatabase(database)) return 2;
    std::vector<SyncTask> matches;
    bool loaded = LoadAllTasks([&](const SyncTask& task, int) {
        if (task.TaskName == options.task) matches.push_back(task);
        return true;
    });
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
    const SyncTask& task = matches.front();
    if (!CheckStoredSettings(task)) return 2;
    bool oneToTwo = task.syncmode == MODE_1_TO_2;
    RunRequest request;
    request.source = oneToTwo ? task.Folder1 : task.Folder2;
    request.target = oneToTwo ? task.Folder2 : task.Folder1;
    for (const std::string* folder : {&request.source, &request.target}) {
        if (folder->empty() || (*folder)[0] != '/') {
            std::fprintf(stderr,
                         "twinfold-sync: task '%s' names the folder '%s', which is not an "
                         "absolute path; correct the task\n",
                         EscapeControlCharacters(task.TaskName).c_str(),
                         EscapeControlCharacters(*folder).c_str());
            return 2;
        }
    }
    request.options = task.syncoption;
    request.fileFilters = ParseFilterList(task.filefilter);
    request.folderFilters = ParseFilterList(task.folderfilter);
    request.threads = task.threadcount + 1;
    request.dryRun = options.dryRun;
    request.details = options.details;
    request.progress = !options.quiet;
    request.allowEmptySource = options.allowEmptySource;
    // The stream names a task's panel uses: "<name>_<id>DIFF" and "<name>_<id>SYNC".
    request.logBaseName = TaskLogBaseName(task);
    return RunFolderPair(request, console);
}
