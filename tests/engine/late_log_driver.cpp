// Writes to log streams from an exit handler that runs after the process's static objects are
// gone, as a detached engine thread may do while the process exits. Argument: a folder; the
// copies of missing files below it write their failure records into the copy log.
#include <cstdlib>
#include <string>

#include "engine/copy_file.h"
#include "log/log_stream.h"

namespace {

LogStream* g_stream = nullptr;
std::string* g_folder = nullptr;

void WriteLate() {
    LockedLine(g_stream) << "late line" << LogEnd;
    ReleaseLog("late");
    CopyFileWithProgress(*g_folder + "/late-source", *g_folder + "/late-target", nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    g_folder = new std::string(argv[1]);
    // Registered before the log objects exist, so it runs after they would have been destroyed.
    std::atexit(WriteLate);
    g_stream = AcquireLog("late", LOG_FILE, nullptr);
    LockedLine(g_stream) << "early line" << LogEnd;
    CopyFileWithProgress(*g_folder + "/early-source", *g_folder + "/early-target", nullptr);
    return 0;
}
