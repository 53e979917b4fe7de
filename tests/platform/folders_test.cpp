// The data folder: beside a program that the user owns in a folder of their own, otherwise in the
// user's data folder; never beside an installed program, whoever runs it.

#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <optional>

#include "tests/support/scoped_env.h"
#include "tests/support/tree_fixture.h"

namespace {

// The members are built in the order they stand: temp comes first because xdg and userData take
// their paths from it. Clearing TWINFOLD_DATA_DIR keeps a value from the developer's shell from
// deciding the results.
class DataFolderTest : public ::testing::Test {
protected:
    TempFolder temp;
    ScopedEnv noOverride{"TWINFOLD_DATA_DIR", std::nullopt};
    ScopedEnv xdg{"XDG_DATA_HOME", temp.Path("xdg")};
    std::string userData = temp.Path("xdg") + "/twinfold";
};

TEST_F(DataFolderTest, OnlyAProgramFolderOfTheUsersOwnKeepsTheData) {
    struct Case {
        const char* name;
        std::function<std::string()> make;  // returns the program folder
        bool beside;
    };
    // The lambdas run inside the loop, so a folder is built just before it is judged. The install
    // case is a bin folder the user owns and may write, so ownership alone does not settle the
    // answer; what stands beside it is share/doc/twinfold. The 0555 case expects false for root
    // too, whom a plain access check would let write.
    const Case cases[] = {
        {"a build tree of the user's",
         [&] {
             BuildTree(temp.Path("build/cli"), {});
             return temp.Path("build/cli");
         },
         true},
        {"an unpacked copy",
         [&] {
             BuildTree(temp.Path("unpacked"), {});
             // The trailing slash has to survive: the loop expects DataFolderFor to return this
             // very string.
             return temp.Path("unpacked") + "/";
         },
         true},
        {"a bin folder that cmake --install filled",
         [&] {
             BuildTree(temp.Path("prefix"), {Folder("bin"), File("share/doc/twinfold/README.md")});
             return temp.Path("prefix/bin");
         },
         false},
        {"a folder the owner may not write",
         [&] {
             BuildTree(temp.Path("locked"), {Folder("bin").Mode(0555)});
             return temp.Path("locked/bin");
         },
         false},
        {"a folder of another user",
         [&] {
             BuildTree(temp.Path("other"), {Folder("bin")});
             uid_t other = geteuid() == 0 ? 65534 : 0;  // root gives it away; others find root's
             // Without privileges chown to uid 0 fails, and "/" takes the folder's place.
             if (chown(temp.Path("other/bin").c_str(), other, other) != 0) return std::string("/");
             return temp.Path("other/bin");
         },
         false},
        {"the system's folder of programs", [] { return std::string("/usr/bin"); }, false},
        {"a folder that does not exist", [&] { return temp.Path("gone"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string program = c.make();
        EXPECT_EQ(KeepsDataBesideProgram(program), c.beside);
        EXPECT_EQ(DataFolderFor(program), c.beside ? program : userData);
    }
    // Nothing in the test creates userData, so its existence and its mode come from the
    // DataFolderFor calls above that fell back to it.
    struct stat info;
    ASSERT_EQ(stat(userData.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << "made private to the user";
}

TEST_F(DataFolderTest, TheOverrideAndTheDefaultsOfTheUsersDataFolder) {
    const std::string installed = "/usr/bin";
    {
        ScopedEnv override("TWINFOLD_DATA_DIR", temp.Path("chosen") + "//");
        EXPECT_EQ(DataFolderFor(installed), temp.Path("chosen"));
        // The override also wins for a folder the user owns, and its trailing slashes are gone
        // from the result.
        EXPECT_EQ(DataFolderFor(temp.Path()), temp.Path("chosen"));
    }
    ScopedEnv home("HOME", temp.Path("home"));
    // An unset XDG_DATA_HOME and a relative one are treated alike: both fall back to .local/share
    // under HOME.
    for (std::optional<std::string> value :
         {std::optional<std::string>(), std::optional<std::string>("relative/xdg")}) {
        ScopedEnv unset("XDG_DATA_HOME", value);
        EXPECT_EQ(DataFolderFor(installed), temp.Path("home") + "/.local/share/twinfold");
    }
}

}  // namespace
