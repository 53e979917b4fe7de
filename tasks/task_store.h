#pragma once
// The stored tasks, row by row, through the task table's statements (store/task_table.h).
// Every function works on the given database, by default g_pDatabase, and returns false when
// that is null or its statement fails (the failure is in cadocontrol.log).
//
//   CADOControl database;
//   if (!OpenTaskDatabase(database)) { /* DATABASE_OPEN_FAILED_TEXT */ }
//   LoadAllTasks([](const SyncTask& task, int active) { ...; return true; });

#include <functional>

#include "store/ado_control.h"
#include "tasks/sync_task.h"

// Called per row, in the table's order, with a record built from a fresh one (lastrun 0.0) and
// the Active value (0 when the column is null). True to go on with the next row.
using TaskRowHandler = std::function<bool(const SyncTask& task, int active)>;

bool LoadAllTasks(const TaskRowHandler& handler, CADOControl* database = g_pDatabase);

// The task with that id: true and the record and Active value when the row exists; false (and
// both unchanged) when it does not or the query fails.
bool LoadTask(int id, SyncTask& task, int& active, CADOControl* database = g_pDatabase);

// Appends a new row (Active stays null); on success task.id holds the generated id.
bool InsertTask(SyncTask& task, CADOControl* database = g_pDatabase);

// Rewrites every column of the task's row with Active := active; a task without an id (0 or
// less) is inserted instead (its id is not read back). Saving a task whose row is gone
// changes nothing and succeeds.
bool SaveTask(const SyncTask& task, int active, CADOControl* database = g_pDatabase);

// Removes the task's row; no such row is not a failure.
bool DeleteTask(int id, CADOControl* database = g_pDatabase);
