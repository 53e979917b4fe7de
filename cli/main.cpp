// twinfold-sync: the headless runner. Analyses two folders and makes the target match the
// source, with the same engine calls and log streams as a task panel.

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cli/console_log.h"
#include "cli/options.h"
#include "cli/stop_signals.h"
#include "cli/sync_run.h"
#include "cli/task_mode.h"
#include "platform/escape_text.h"
#include "platform/message_box.h"
#include "platform/process_limits.h"
#include "remote/remote_url.h"
#include "tasks/sync_task.h"

namespace {

// Folders named on the command line are taken relative to the current folder, as every shell
// tool does; the engine itself only ever sees absolute paths. (An empty one is a usage error.)
std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    if (LooksRemote(path)) return path;  // another machine's folder, told apart by its host
    std::vector<char> buffer(4096);
    if (!getcwd(buffer.data(), buffer.size())) return path;
    std::string base(buffer.data());
    if (path == ".") return base;
    std::string relative = path.compare(0, 2, "./") == 0 ? path.substr(2) : path;
    return (base == "/" ? "" : base) + "/" + relative;
}

// Message boxes become lines on standard error; the lines of a box stay lines, but a path in
// one (a folder that cannot be made) never sends its control characters raw. A text that
// repeats its caption on its first line (for a title bar too narrow for it) says it once.
int PrintMessageBox(void*, const std::string& text, const std::string& caption, unsigned type) {
    std::string shown;
    size_t start = text.starts_with(caption + "\n") ? caption.size() + 1 : 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        shown += EscapeControlCharacters(text.substr(start, end - start)) + "\n";
    }
    shown += EscapeControlCharacters(text.substr(start));
    std::fprintf(stderr, "%s: %s\n", EscapeControlCharacters(caption).c_str(), shown.c_str());
    return DefaultMessageBoxAnswer(type);
}

int Usage(const std::string& error) {
    std::fprintf(stderr, "twinfold-sync: %s\nTry 'twinfold-sync --help'.\n", error.c_str());
    return 2;
}

int Run(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CliOptions options;
    std::string error;
    if (!ParseCommandLine(arguments, options, error)) return Usage(error);
    if (options.help) {
        std::fputs(USAGE_TEXT, stdout);
        return 0;
    }
    if (options.version) {
        std::printf("twinfold-sync %s\n", TWINFOLD_VERSION);
        return 0;
    }

    bool terminal = isatty(STDOUT_FILENO) != 0;
    Console console(stdout, terminal, stderr, isatty(STDERR_FILENO) != 0 && !options.quiet);
    if (options.list) return ListStoredTasks(stdout);
    if (!options.task.empty()) return RunStoredTask(options, console);

    // The command line's folders and settings run as a task without a row, under the stream
    // names "twinfold-sync_0DIFF" and "twinfold-sync_0SYNC".
    RunRequest request;
    request.task.TaskName = "twinfold-sync";
    request.task.Folder1 = Absolute(options.source);
    request.task.Folder2 = Absolute(options.target);
    request.task.syncmode = MODE_1_TO_2;
    request.task.syncoption = options.compare | (options.deleteSurplus ? OPT_DELETE_SURPLUS : 0);
    request.task.filefilter = options.fileFilter;
    request.task.folderfilter = options.folderFilter;
    request.task.threadcount = options.threads - 1;
    if (!options.versionsFolder.empty()) {
        request.task.versionsFolder = Absolute(options.versionsFolder);
    }
    request.task.keepVersions = options.keepVersions;
    request.dryRun = options.dryRun;
    request.details = options.details;
    request.progress = !options.quiet;
    request.allowEmptySource = options.allowEmptySource;
    request.acceptNewHostKey = options.acceptNewHostKey;
    return RunTask(request, console);
}

}  // namespace

int main(int argc, char** argv) {
    PrepareProcessLimits();  // a file size limit fails writes instead of ending the run
    BlockStopSignals();      // before any thread starts, so that every thread has them blocked
    SetMessageBoxHandler(PrintMessageBox);
    int status = Run(argc, argv);
    if (int signal = PendingStopSignal()) return 128 + signal;
    return status;
}
