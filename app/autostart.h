#pragma once
// Starting with the desktop session: the XDG autostart entry
// $XDG_CONFIG_HOME/autostart/twinfold.desktop (default ~/.config), whose Exec line holds the
// autostart command, the quoted program path and " -minimize", after env and the data folder
// when TWINFOLD_DATA_DIR chose one. The program writes the entry when a task gets a timer and
// never removes it; an entry that the desktop switched off counts as absent.
//
//   if (!IsAutostartRegistered()) RegisterAutostart();
//   // Exec="/usr/bin/twinfold" -minimize
//   // Exec=env "TWINFOLD_DATA_DIR=/home/me/sync data" "/usr/bin/twinfold" -minimize

#include <string>

#include "platform/folders.h"

constexpr int AUTOSTART_VALUE_LIMIT = 259;  // characters of an Exec value that is read at all

std::string AutostartEntryPath();

// The data folder that TWINFOLD_DATA_DIR chose, absolute (a relative one from the current
// folder); empty when the variable is unset or empty.
std::string ChosenDataFolder();

// The program path in double quotes (with '"', '`', '$' and '\' escaped and '%' doubled, as
// an Exec line needs), then " -minimize". With a data folder, "env" and the argument
// "TWINFOLD_DATA_DIR=<folder>", quoted the same way, come first, so that the session starts the
// program on the same data.
std::string AutostartCommand(const std::string& program = ProgramPath(),
                             const std::string& dataFolder = ChosenDataFolder());

// The entry's Exec value, unescaped; false when the entry is missing, unreadable, not a desktop
// entry with an Exec key, switched off by the desktop (Hidden=true or
// X-GNOME-Autostart-enabled=false), or the value is longer than AUTOSTART_VALUE_LIMIT
// characters.
bool ReadAutostartValue(std::string& value);

// The value names this program's autostart command: equal, A-Z folded, to AutostartCommand or
// to the command without quotes (the path, then " -minimize", after "env TWINFOLD_DATA_DIR=" and
// the folder when there is one).
bool NamesAutostartCommand(const std::string& value, const std::string& program = ProgramPath(),
                           const std::string& dataFolder = ChosenDataFolder());

bool IsAutostartRegistered(const std::string& program = ProgramPath(),
                           const std::string& dataFolder = ChosenDataFolder());

// Writes the entry atomically (a complete old or new file, never a part). False when it
// cannot be written.
bool RegisterAutostart(const std::string& program = ProgramPath(),
                       const std::string& dataFolder = ChosenDataFolder());

// Lets the windows of tasks/ (the task dialog) read and write the entry, for this program.
void InstallAutostartAccess();
