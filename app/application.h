#pragma once
// The desktop program's start and run.
//
//   int main(int argc, char** argv) {
//       NoDisplayGuard guard;
//       QApplication app(argc, argv);
//       guard.Release();
//       return RunTwinfold(app, {argv + 1, argv + argc});
//   }

#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class QApplication;

// The application's font (the system font with the CJK fallback), icon and message boxes.
void PrepareApplication(QApplication& app);

// Creates the main frame for the arguments and shows it, or keeps it hidden with "-minimize"
// anywhere in them. Null when the database cannot be opened (the message was shown).
std::unique_ptr<CMainFrame> StartTwinfold(const std::vector<std::string>& arguments);

// Prepares the application, starts, runs the event loop until the frame has ended (closed, or
// a termination signal: then without the question), and returns the exit status: 0, or 1 when
// the database cannot be opened. A lost display ends the frame the same way, and Qt then ends
// the process with status 1 (app/lost_display.h).
int RunTwinfold(QApplication& app, const std::vector<std::string>& arguments);
