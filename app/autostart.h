#pragma once
// Starting with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/twinfold.desktop (default ~/.config), whose Exec line holds the
// autostart command, the quoted program path and " -minimize". The program writes the entry
// when a task gets a timer and never removes it.
//
//   if (!IsAutostartRegistered()) RegisterAutostart();
//   // Exec="/usr/bin/twinfold" -minimize

#include <string>

#include "platform/folders.h"

constexpr int AUTOSTART_VALUE_LIMIT = 259;  // characters of an Exec value that is read at all

std::string AutostartEntryPath();

// The program path in double quotes (with '"', '`', '$' and '\' escaped and '%' doubled, as
// an Exec line needs), then " -minimize".
std::string AutostartCommand(const std::string& program = ProgramPath());

// The entry's Exec value, unescaped; false when the entry is missing, unreadable, not a desktop
// entry with an Exec key, or the value is longer than AUTOSTART_VALUE_LIMIT characters.
bool ReadAutostartValue(std::string& value);

// The value names this program's autostart command: equal, A-Z folded, to AutostartCommand or
// to the command without quotes (the path, then " -minimize").
bool NamesAutostartCommand(const std::string& value, const std::string& program = ProgramPath());

bool IsAutostartRegistered(const std::string& program = ProgramPath());

// Writes the entry atomically (a complete old or new file, never a part). False when it
// cannot be written.
bool RegisterAutostart(const std::string& program = ProgramPath());

// Lets the windows of tasks/ (the task dialog) read and write the entry, for this program.
void InstallAutostartAccess();
