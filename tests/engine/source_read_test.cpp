// The file layer reading a sync source below its root: a source folder swapped for a link to a
// folder outside the source leads nowhere, with the kernel's openat2 and without it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/copy_file.h"
#include "engine/disk_file.h"
#include "platform/file_info.h"
#include "platform/system_error.h"
#include "tests/engine/copy_test_support.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

constexpr int NO_SECCOMP = 98;  // exit code of a child that could not hide openat2

enum class Action { Copy, MakeFolder };

// One source item read through the root's link, and what the target gets from it: "f <text>"
// for a file, "l <text>" for a link, "d" for a folder, "" for nothing (the item fails).
struct ReadCase {
    const char* source;  // below the root
    Action action;
    const char* expected;
};

const ReadCase CASES[] = {
    {"top", Action::Copy, "f top"},
    {"real/l", Action::Copy, "l ../top"},
    {"real", Action::MakeFolder, "d"},
    // sub is a link to the folder outside now.
    {"sub/a", Action::Copy, ""},
    {"sub/l", Action::Copy, ""},
    {"sub/d/in", Action::Copy, ""},
    {"sub/d", Action::MakeFolder, ""},
};

std::string TargetOf(const std::string& dst, const std::string& source) {
    std::string name = source;
    for (char& c : name) c = c == '/' ? '_' : c;
    return dst + "/" + name;
}

std::string WhatIsAt(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return "";
    if (S_ISDIR(st.st_mode)) return "d";
    std::string text;
    if (S_ISLNK(st.st_mode))
        return ReadLinkTarget(AT_FDCWD, path.c_str(), text) == 0 ? "l " + text : "l?";
    return "f " + ReadFileText(path);
}

// The source tree, reached through a link of the user's own at its root, with its folder sub
// swapped for a link to a folder outside that holds a secret under the same names.
class SourceRead : public testing::Test {
protected:
    void SetUp() override {
        ReleaseCopyLog();
        BuildTree(temp.Path(),
                  {File("src/top", "top"), Link("src/real/l", "../top"), File("src/sub/a", "mine"),
                   Link("src/sub/l", "a"), File("src/sub/d/in", "mine"),
                   File("outside/a", "secret"), File("outside/l", "secret"),
                   File("outside/d/in", "secret"), Link("root", "src"), Folder("dst")});
        ASSERT_TRUE(SwapFolderForLink(temp.Path("src/sub"), temp.Path("outside")));
    }
    void TearDown() override { ReleaseCopyLog(); }

    // Runs every case through one file layer with the source root set; one line per mismatch.
    std::vector<std::string> RunCases() {
        const std::string root = temp.Path("root");
        const std::string dst = temp.Path("dst");
        CDiskFile disk;
        disk.SetSourceRoot(root);
        std::vector<std::string> mismatches;
        for (const ReadCase& c : CASES) {
            const std::string source = root + "/" + c.source;
            const std::string target = TargetOf(dst, c.source);
            const bool done = c.action == Action::Copy ? disk.CopyOneFile(source, target, nullptr)
                                                       : disk.MakeFolder(&source, target);
            const std::string found = WhatIsAt(target);
            if (done != (*c.expected != '\0') || found != c.expected) {
                mismatches.push_back(std::string(c.source) + ": " + (done ? "done" : "failed") +
                                     ", target has \"" + found + "\"");
            }
        }
        ReleaseCopyLog();
        const std::vector<std::string> lines = CopyLogLines();
        for (const char* failed : {"sub/a", "sub/l", "sub/d/in"}) {
            const std::string record =
                "engine/copy_file.cpp-372 Content:CreateFile  打开源文件失败:" + root + "/" +
                failed + " 原因:" + SystemErrorText(ELOOP);
            size_t count = 0;
            for (const std::string& line : lines) count += line.find(record) != std::string::npos;
            if (count != 1) mismatches.push_back(std::string(failed) + ": no record " + record);
        }
        return mismatches;
    }

    TempDataFolder data;
    TempFolder temp;
};

TEST_F(SourceRead, AFolderSwappedForALinkFailsItsItemsAndNothingOutsideIsRead) {
    for (const std::string& mismatch : RunCases()) ADD_FAILURE() << mismatch;
}

// Makes openat2 unknown to this process, as on a kernel without it. False when it cannot.
bool HideOpenat2() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST_F(SourceRead, WithoutOpenat2TheFoldersAreWalkedOneByOneToTheSameEnd) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (!HideOpenat2()) _exit(NO_SECCOMP);
        const std::vector<std::string> mismatches = RunCases();
        for (const std::string& mismatch : mismatches)
            std::fprintf(stderr, "%s\n", mismatch.c_str());
        _exit(mismatches.empty() ? 0 : 1);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == NO_SECCOMP) GTEST_SKIP() << "cannot install a seccomp filter here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the mismatches are on standard error";
}

}  // namespace
