#include "tests/cli/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/tree_fixture.h"

ProgramResult RunTwinfoldSync(const std::vector<std::string>& args, const std::string& workFolder) {
    std::string outPath = workFolder + "/stdout.txt", errPath = workFolder + "/stderr.txt";
    std::vector<std::string> argvText{TWINFOLD_SYNC_BINARY};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        if (chdir(workFolder.c_str()) != 0) _exit(127);  // relative folders are taken from here
        execv(argv[0], argv.data());
        _exit(127);
    }
    ProgramResult result;
    int wstatus = 0;
    if (child > 0 && waitpid(child, &wstatus, 0) == child) {
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    result.out = ReadFileText(outPath);
    result.err = ReadFileText(errPath);
    return result;
}
