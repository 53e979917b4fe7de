// twinfold: the desktop program.
#include <QApplication>

#include "app/application.h"
#include "app/no_display_guard.h"
#include "platform/process_limits.h"

int main(int argc, char** argv) {
    PrepareProcessLimits();  // before Qt starts its threads
    std::vector<std::string> arguments(argv + 1, argv + argc);
    NoDisplayGuard guard;
    QApplication app(argc, argv);
    guard.Release();
    return RunTwinfold(app, arguments);
}
