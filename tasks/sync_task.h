#pragma once
// One sync task as the user defined it: the record the task table stores, the configuration
// dialog edits, each task panel owns and the scheduler examines. Records always travel as
// whole copies (the default copy copies every field, lastrun included).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/sync_operation.h"

// Direction, field syncmode.
constexpr int32_t MODE_1_TO_2 = 0;  // Folder1 is the source, Folder2 the target
constexpr int32_t MODE_2_TO_1 = 1;  // Folder2 is the source, Folder1 the target

// Timer kinds, field timertype.
constexpr int32_t TIMER_NONE = 0;
constexpr int32_t TIMER_DAILY = 1;     // timerdate's time of day
constexpr int32_t TIMER_INTERVAL = 2;  // timerdate's hours, minutes and seconds as an interval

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
    int32_t threadcount = 0;  // worker threads minus one: 0..9
    int32_t timertype = TIMER_NONE;
    int32_t timershow = 0;   // 1: a timer start switches detail lines on
    double timerdate = 0.0;  // OLE date; only hour, minute and second are used
    double lastrun = 0.0;    // OLE date of the scheduler's last start; in memory only
};

// The patterns of a filter text: cut at every "|" (one leading "|" skipped), empty pieces
// dropped, each piece kept as typed but with A-Z lower-cased; duplicates stay.
FilterList ParseFilterList(std::string_view text);
