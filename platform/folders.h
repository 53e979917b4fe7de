#pragma once
// Where the program lives and where its data (the task database, the folder "log") goes.

#include <string>

// The full path of the running executable (/proc/self/exe).
std::string ProgramPath();

// The folder of the running executable, without a trailing '/'.
std::string ProgramFolder();

// The data folder, without a trailing '/': $TWINFOLD_DATA_DIR when set; else the program's
// folder when KeepsDataBesideProgram holds (a build tree, an unpacked copy); else
// $XDG_DATA_HOME/twinfold (default ~/.local/share/twinfold). The folder is created (owner-only)
// when missing.
std::string DataFolder();
// The same for a program living in programFolder.
std::string DataFolderFor(const std::string& programFolder);

// True for a program folder that is the user's own: owned by the effective user and writable
// by its owner (not merely writable: root may write everywhere), and not where programs are
// installed: neither the build's installation folder, nor a system folder of programs
// (/usr/bin, /usr/local/bin ...), nor a bin folder that `cmake --install` filled (its prefix
// holds the program's documentation folder).
bool KeepsDataBesideProgram(const std::string& programFolder);
