#pragma once
// twinfold-sync --task NAME and --list: the stored tasks of the data folder's database.

#include <cstdio>

#include "cli/console_log.h"
#include "cli/options.h"

// Prints id, name, direction, folders and timer of every stored task. Exit status.
int ListStoredTasks(FILE* out);

// Runs the stored task named options.task as its panel would. Exit status as for a folder pair;
// 2 when no task or more than one task has that name, or the database cannot be opened.
int RunStoredTask(const CliOptions& options, Console& console);
