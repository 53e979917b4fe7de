// twinfold-sync installed with `cmake --install`, and as an unpacked copy: where its data goes.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "tests/cli/run_program.h"
#include "tests/support/scoped_env.h"
#include "tests/support/tree_fixture.h"

namespace {

// Runs the program from a `cmake --install` prefix and from a plain copied binary, then checks on
// disk where its data landed. The fixture points HOME into a temporary folder, so the per-user
// data path is known in advance. Each test starts the program with --list, which is enough to
// create the database. Listings are sorted because directory iteration has no set order and two of
// them are compared.
std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Installation : public ::testing::Test {
protected:
    // Declared first: home and userData call temp.Path in their initialisers, and members are
    // initialised in declaration order.
    TempFolder temp;
    ScopedEnv noOverride{"TWINFOLD_DATA_DIR", std::nullopt};
    ScopedEnv home{"HOME", temp.Path("home")};
    ScopedEnv noXdg{"XDG_DATA_HOME", std::nullopt};
    std::string userData = temp.Path("home") + "/.local/share/twinfold";
};

// Root passes every write test, so only knowing that it is installed keeps the program from
// putting database.mdb into the folder of programs.
TEST_F(Installation, AnInstalledProgramNeverWritesBesideItself) {
    const std::string prefix = temp.Path("prefix");
    const std::string install = std::string("'") + CMAKE_COMMAND + "' --install '" + BUILD_TREE +
                                "' --prefix '" + prefix + "' >/dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    const std::string program = prefix + "/bin/twinfold-sync";
    ASSERT_TRUE(PathExists(program));
    // Taken before the first run, so that anything the program adds to bin shows up as a
    // difference below.
    const std::vector<std::string> installed = Names(prefix + "/bin");

    ProgramResult r = RunTwinfoldSync({"--list"}, temp.Path(), {.program = program});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(Contains(r.out, "\t测试任务\t" + userData + "/Test1 -> ")) << r.out;
    EXPECT_TRUE(PathExists(userData + "/database.mdb"));
    EXPECT_TRUE(PathExists(userData + "/log/cadocontrol.log"));
    EXPECT_EQ(Names(prefix + "/bin"), installed) << "nothing new beside the program";
}

TEST_F(Installation, AnUnpackedCopyOfTheUsersOwnKeepsItsDataBesideItself) {
    const std::string folder = temp.Path("unpacked");
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(TWINFOLD_SYNC_BINARY, folder + "/twinfold-sync");
    // Replaces the whole mode with 0700: the owner can run the copy, and group and others get no
    // access.
    std::filesystem::permissions(folder + "/twinfold-sync", std::filesystem::perms::owner_all);
    ProgramResult r =
        RunTwinfoldSync({"--list"}, temp.Path(), {.program = folder + "/twinfold-sync"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(PathExists(folder + "/database.mdb"));
    // Checks the folder itself, so any file put there would fail the test, not just a database.
    EXPECT_FALSE(PathExists(userData));
}

}  // namespace
