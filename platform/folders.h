#pragma once
// Where the program lives and where its data (the task database, the folder "log") goes.

#include <string>

// The folder of the running executable (/proc/self/exe), without a trailing '/'.
std::string ProgramFolder();

// The data folder, without a trailing '/': $TWINFOLD_DATA_DIR when set; else the program's
// folder when it is writable (a build tree, an unpacked copy); else $XDG_DATA_HOME/twinfold
// (default ~/.local/share/twinfold). The folder is created (owner-only) when missing.
std::string DataFolder();
