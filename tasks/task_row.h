#pragma once
// Reading one TaskTab row (as BackQuery hands it over) into a task record.

#include <string>

#include "store/variant.h"
#include "tasks/sync_task.h"

// For each column whose name is exactly (case-sensitively) one of id, taskname, folder1,
// folder2, filefilter, folderfilter, syncmode, syncoption, threadcount, active, timertype,
// timershow, timerdate, versionsfolder, keepversions: copies a value that is neither empty nor
// null into the record's field (a null versions folder stays empty, a null count 10),
// or for "active" into `active`. Integers, texts and the date are read as such (a date stored
// as date text is read back); a value without that reading, or another column, leaves its field
// as it was, except syncmode, threadcount and keepversions: a value there that is no 32-bit
// whole number (a text, a number beyond 32 bits, a fraction) makes the field UNREADABLE_SETTING,
// so that the task is refused rather than run with a default (for the count: rather than
// pruning kept versions by a number the user never chose). lastrun is never touched.
void RowToTask(const Variant* values, const std::string* names, int count, SyncTask& task,
               int& active);
