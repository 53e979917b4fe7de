#pragma once
// The names of a task's two log streams (and so of their log files): "<name>_<id>DIFF" and
// "<name>_<id>SYNC", as the task's panel names them.

#include <string>

#include "tasks/sync_task.h"

// "<name>_<id>", made usable as a file name: every "/" and NUL of the task name becomes "_"
// (a name holding "/" would otherwise get no log file at all), and a name too long for a file
// name with "diff.log" after it is cut at a character boundary. The id keeps the names of two
// tasks apart.
std::string TaskLogBaseName(const SyncTask& task);
