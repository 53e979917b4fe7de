#pragma once
// One sync task as the user defined it: the record the task table stores, the configuration
// dialog edits, each task panel owns and the scheduler examines. Records always travel as
// whole copies (the default copy copies every field, lastrun included).

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "engine/sync_operation.h"

// Direction, field syncmode.
constexpr int32_t MODE_1_TO_2 = 0;  // Folder1 is the source, Folder2 the target
constexpr int32_t MODE_2_TO_1 = 1;  // Folder2 is the source, Folder1 the target

// Worker threads minus one, field threadcount: 0..9 for 1..10 workers.
constexpr int32_t MAX_THREADCOUNT = 9;

// What the row reader puts into syncmode or threadcount when the stored value is no 32-bit whole
// number (a text, 4294967297, 2.5e9, 0.5): outside every defined value, so that the task is
// refused instead of run with a default.
constexpr int32_t UNREADABLE_SETTING = std::numeric_limits<int32_t>::min();

// Timer kinds, field timertype.
constexpr int32_t TIMER_NONE = 0;
constexpr int32_t TIMER_DAILY = 1;     // timerdate's time of day
constexpr int32_t TIMER_INTERVAL = 2;  // timerdate's hours, minutes and seconds as an interval

// How many run folders of kept versions a task keeps unless told otherwise.
constexpr int32_t DEFAULT_KEEP_VERSIONS = 10;

// The options of a new task: compare size and modification time.
constexpr uint32_t NEW_TASK_SYNCOPTION = CMP_SIZE | CMP_WRITE_TIME;

struct SyncTask {
    int32_t id = 0;  // the row's key, from 1; 0 or less: no row yet
    std::string TaskName;
    std::string Folder1;
    std::string Folder2;
    std::string filefilter;    // as typed; ParseFilterList makes the pattern list
    std::string folderfilter;  // as typed
    int32_t syncmode = MODE_1_TO_2;
    uint32_t syncoption = 0;  // CMP_* bits and OPT_DELETE_SURPLUS (engine/sync_operation.h)
    int32_t threadcount = 0;  // worker threads minus one: 0..MAX_THREADCOUNT
    int32_t timertype = TIMER_NONE;
    int32_t timershow = 0;   // 1: a timer start switches detail lines on
    double timerdate = 0.0;  // OLE date; only hour, minute and second are used
    double lastrun = 0.0;    // OLE date of the scheduler's last start; in memory only
    // Where the target files that a sync deletes or replaces are kept, under a folder per run;
    // empty: they are not kept.
    std::string versionsFolder;
    int32_t keepVersions = DEFAULT_KEEP_VERSIONS;  // run folders kept; 0 keeps all
};

// The patterns of a filter text: cut at every "|" (one leading "|" skipped), empty pieces
// dropped, each piece kept as typed but with A-Z lower-cased; duplicates stay.
FilterList ParseFilterList(std::string_view text);

// The first stored setting that no run may use, checked the same way by twinfold-sync and the
// task panel before anything runs: a direction other than MODE_1_TO_2 and MODE_2_TO_1 (a task
// run the other way deletes on its own source), a thread count outside 0..MAX_THREADCOUNT, or,
// for a task that keeps versions, a count of run folders below 0 (pruning by it could remove
// every kept version). Each front end tells it in its own words; UNREADABLE_SETTING stands for
// a value without a reading.
enum class DamagedSetting { NONE, DIRECTION, THREAD_COUNT, KEEP_VERSIONS };
DamagedSetting FindDamagedSetting(const SyncTask& task);
