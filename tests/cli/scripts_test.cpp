// The scripts a new user starts with: scripts/run shows why a build failed, scripts/setup says
// that it needs root or sudo.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "tests/support/as_other_user.h"
#include "tests/support/tree_fixture.h"

namespace {

// What one script run left behind. skipped is set only when the run was asked for as the other
// user, and such a caller must look at it before it judges status.
struct ScriptResult {
    int status = -1;
    bool skipped = false;
    std::string err;
};

// Runs bash on the script with only the given PATH, standard error into a file; as uid 65534
// when asked.
ScriptResult RunScript(const std::string& script, const std::string& path,
                       const std::string& errFile, bool asOtherUser) {
    WriteFileText(errFile, "");  // made here, so that the other user may write it
    // Set with a separate call because the umask can cut the mode a new file is created with, but
    // not this one.
    std::filesystem::permissions(errFile, static_cast<std::filesystem::perms>(0666));
    auto body = [&] {
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int none = open("/dev/null", O_WRONLY);
        // Standard output is dropped, so whatever a test finds in err was written to standard
        // error by the script itself.
        dup2(none, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        std::string pathVariable = "PATH=" + path;
        char* const argv[] = {const_cast<char*>("/bin/bash"), const_cast<char*>(script.c_str()),
                              nullptr};
        // PATH is the whole environment: nothing of the tester's own variables reaches the script.
        char* const envp[] = {pathVariable.data(), nullptr};
        execve(argv[0], argv, envp);
        // Reached only when execve fails, since a successful one never returns; 127 is what a
        // shell gives for a command it cannot find.
        return 127;
    };
    ScriptResult result;
    if (asOtherUser) {
        ChildOutcome outcome = RunAsOtherUser(body);
        result.skipped = outcome.skipped;
        result.status = outcome.exitCode;
    } else {
        pid_t child = fork();
        // _exit, so that the child neither flushes its copy of the test's output buffers nor runs
        // the test program's exit handlers.
        if (child == 0) _exit(body());
        int status = 0;
        waitpid(child, &status, 0);
        // A script ended by a signal gives 128 plus its number, as in a shell: SIGKILL, 9, gives
        // 137.
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    result.err = ReadFileText(errFile);
    return result;
}

void WriteScript(const std::string& path, const std::string& text) {
    WriteFileText(path, "#!/bin/bash\n" + text);
    std::filesystem::permissions(path, std::filesystem::perms::all);
}

TEST(Scripts, RunShowsTheBuildsErrorsWhenTheBuildFails) {
    TempFolder temp;
    BuildTree(temp.Path("root/scripts"), {});
    std::filesystem::copy_file(std::string(SOURCE_TREE) + "/scripts/run",
                               temp.Path("root/scripts/run"));
    WriteScript(temp.Path("root/scripts/setup"), "exit 0\n");
    // The errors go to the build's standard output, which RunScript drops, so the test passes only
    // if scripts/run passes them on to standard error.
    WriteScript(temp.Path("root/scripts/build"),
                "echo 'cli/main.cpp:7:1: error: expected declaration'\n"
                "echo 'ninja: build stopped: subcommand failed.'\nexit 1\n");
    ScriptResult r =
        RunScript(temp.Path("root/scripts/run"), "/usr/bin:/bin", temp.Path("err"), false);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.find("cli/main.cpp:7:1: error: expected declaration") != std::string::npos)
        << r.err;
    EXPECT_TRUE(r.err.find("scripts/run: the build failed") != std::string::npos) << r.err;
}

TEST(Scripts, SetupSaysItNeedsRootOrSudo) {
    TempFolder temp;
    // A system where every package is missing and there is no sudo.
    BuildTree(temp.Path("bin"), {Link("grep", "/bin/grep"), Link("id", "/usr/bin/id")});
    WriteScript(temp.Path("bin/dpkg-query"), "exit 1\n");
    // Run as another user because root would need no sudo. bash is started by its full path, so
    // the bare PATH need not hold it.
    ScriptResult r = RunScript(std::string(SOURCE_TREE) + "/scripts/setup", temp.Path("bin"),
                               temp.Path("err"), true);
    if (r.skipped) GTEST_SKIP() << "cannot run as uid 65534 (not root?)";
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.find("needs root: run scripts/setup as root, or install sudo") !=
                std::string::npos)
        << r.err;
}

}  // namespace
