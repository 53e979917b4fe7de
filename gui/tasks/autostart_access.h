#pragma once
// The autostart entry as the windows of tasks/ see it. The entry itself belongs to the
// desktop program (app/autostart.h), which installs its two calls here when it starts, so
// that this folder reads and writes it without depending on the program above it.
//
//   SetAutostartAccess({[] { return IsRegistered(); }, [] { return Register(); }});  // program
//   if (!AutostartRegistered()) WriteAutostart();                                    // dialog

#include <functional>

struct AutostartAccess {
    std::function<bool()> isRegistered;   // the entry names this program's autostart command
    std::function<bool()> registerEntry;  // writes the entry; false when it cannot
};

// Installs the calls (GUI thread); empty calls restore the default.
void SetAutostartAccess(AutostartAccess access);

// Through the installed calls. Without them: not registered, and writing fails.
bool AutostartRegistered();
bool WriteAutostart();
