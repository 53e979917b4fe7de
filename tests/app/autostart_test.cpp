// The autostart entry: written as a valid desktop entry, read back and compared with both
// forms of the command, case-insensitively; missing, unreadable, overlong or switched-off entries
// count as absent; a data folder chosen with TWINFOLD_DATA_DIR goes into the command, and the
// session's start of it (the Exec line split as a launcher splits it) gets that folder.

#include "app/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QStandardPaths>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/child_process.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The arguments of an Exec value as a desktop launcher makes them: blanks separate arguments; in
// double quotes blanks are kept and a backslash takes the next character as it is; the quoting
// undone, "%%" is a percent sign.
std::vector<std::string> ExecArguments(const std::string& exec) {
    std::vector<std::string> arguments;
    std::string argument;
    bool inArgument = false, quoted = false;
    for (size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size()) {
                argument += exec[++i];
            } else {
                argument += c;
            }
        } else if (c == ' ' || c == '\t') {
            if (inArgument) arguments.push_back(argument);
            argument.clear();
            inArgument = false;
        } else {
            inArgument = true;
            if (c == '"') {
                quoted = true;
            } else {
                argument += c;
            }
        }
    }
    if (inArgument) arguments.push_back(argument);
    for (std::string& each : arguments) {
        for (size_t at = each.find("%%"); at != std::string::npos; at = each.find("%%", at + 1)) {
            each.erase(at, 1);
        }
    }
    return arguments;
}

class AutostartTest : public ::testing::Test {
protected:
    void WriteEntry(const std::string& content) {
        std::filesystem::create_directories(config_.Path() + "/autostart");
        std::ofstream(AutostartEntryPath(), std::ios::binary) << content;
    }
    static std::string Entry(const std::string& exec) {
        return "[Desktop Entry]\nType=Application\nName=Twinfold\nExec=" + exec + "\n";
    }

    ScopedEnv noDataFolder_{"TWINFOLD_DATA_DIR", std::nullopt};  // unless a test chooses one
    TempConfigFolder config_;
    const std::string program_ = "/opt/Twinfold/bin/twinfold";
};

TEST_F(AutostartTest, TheEntryLivesInTheConfigFolder) {
    EXPECT_EQ(AutostartEntryPath(), config_.Path() + "/autostart/twinfold.desktop");
    unsetenv("XDG_CONFIG_HOME");
    std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    EXPECT_EQ(AutostartEntryPath(), home + "/.config/autostart/twinfold.desktop");
}

TEST_F(AutostartTest, RegisteringWritesAValidDesktopEntry) {
    EXPECT_FALSE(IsAutostartRegistered(program_));
    ASSERT_TRUE(RegisterAutostart(program_));
    std::string entry = ReadText(AutostartEntryPath());
    EXPECT_THAT(entry, ::testing::StartsWith("[Desktop Entry]\n"));
    for (const char* line : {"\nType=Application\n", "\nName=Twinfold\n", "\nIcon=twinfold\n",
                             "\nExec=\"/opt/Twinfold/bin/twinfold\" -minimize\n"}) {
        EXPECT_THAT(entry, ::testing::HasSubstr(line));
    }
    EXPECT_TRUE(IsAutostartRegistered(program_));
    EXPECT_FALSE(IsAutostartRegistered("/usr/bin/twinfold"));  // the program moved

    // Written again (after a move), it is replaced whole, with nothing left beside it.
    ASSERT_TRUE(RegisterAutostart("/usr/bin/twinfold"));
    EXPECT_TRUE(IsAutostartRegistered("/usr/bin/twinfold"));
    EXPECT_FALSE(IsAutostartRegistered(program_));
    auto files = std::distance(std::filesystem::directory_iterator(config_.Path() + "/autostart"),
                               std::filesystem::directory_iterator());
    EXPECT_EQ(files, 1);
}

TEST_F(AutostartTest, BothFormsMatchInAnyLetterCase) {
    struct Case {
        std::string content;
        bool registered;
    };
    const Case cases[] = {
        {Entry("\"/opt/Twinfold/bin/twinfold\" -minimize"), true},
        {Entry("/opt/Twinfold/bin/twinfold -minimize"), true},  // stored without quotes
        {Entry("\"/OPT/TWINFOLD/BIN/TWINFOLD\" -MINIMIZE"), true},
        {Entry("/opt/twinfold/bin/twinfold -Minimize"), true},
        {"[Desktop Entry]\r\nExec = \"/opt/Twinfold/bin/twinfold\" -minimize\r\n", true},
        {Entry("\"/opt/Twinfold/bin/twinfold\""), false},
        {Entry("\"/opt/Twinfold/bin/twinfold\" -minimize "), true},  // trailing blanks trimmed
        {Entry("\"/opt/Other/twinfold\" -minimize"), false},
        {Entry(""), false},
        {"[Other Group]\nExec=\"/opt/Twinfold/bin/twinfold\" -minimize\n", false},
        {"[Desktop Entry]\nName=Twinfold\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        WriteEntry(c.content);
        EXPECT_EQ(IsAutostartRegistered(program_), c.registered) << c.content;
    }
}

TEST_F(AutostartTest, AValueLongerThan259CharactersCountsAsAbsent) {
    // The command is the path and 12 characters more: two quotes and " -minimize".
    for (size_t length : {247u, 248u}) {
        std::string program = "/" + std::string(length - 10, 'a') + "/twinfold";
        ASSERT_EQ(program.size(), length);
        ASSERT_TRUE(RegisterAutostart(program));
        EXPECT_EQ(IsAutostartRegistered(program), length == 247) << length;
    }
}

TEST_F(AutostartTest, MissingOrUnreadableCountsAsAbsent) {
    EXPECT_FALSE(IsAutostartRegistered(program_));              // no folder at all
    std::filesystem::create_directories(AutostartEntryPath());  // a folder in its place
    std::string value = "unchanged";
    EXPECT_FALSE(ReadAutostartValue(value));
    EXPECT_EQ(value, "unchanged");
    EXPECT_FALSE(IsAutostartRegistered(program_));
    std::filesystem::remove(AutostartEntryPath());
    WriteEntry(Entry("\"/opt/Twinfold/bin/twinfold\" -minimize") + std::string(70000, '#'));
    EXPECT_FALSE(IsAutostartRegistered(program_));  // no entry of ours is that large
}

TEST_F(AutostartTest, AnUnusualPathIsQuotedAsAnExecLineNeeds) {
    const std::string odd = "/opt/a \"b$c`d\\e%f/twinfold";
    EXPECT_EQ(AutostartCommand(odd), "\"/opt/a \\\"b\\$c\\`d\\\\e%%f/twinfold\" -minimize");
    ASSERT_TRUE(RegisterAutostart(odd));
    // In the file, the backslashes of the Exec value are escaped once more.
    EXPECT_THAT(ReadText(AutostartEntryPath()),
                ::testing::HasSubstr("Exec=\"/opt/a \\\\\"b\\\\$c\\\\`d\\\\\\\\e%%f/twinfold\" "
                                     "-minimize\n"));
    EXPECT_TRUE(IsAutostartRegistered(odd));
    EXPECT_FALSE(IsAutostartRegistered(program_));
}

TEST_F(AutostartTest, AnEntryTheDesktopSwitchedOffCountsAsAbsent) {
    const std::string on = Entry("\"/opt/Twinfold/bin/twinfold\" -minimize");
    struct Case {
        std::string content;
        bool registered;
    };
    const Case cases[] = {
        {on + "Hidden=true\n", false},
        {on + "Hidden=1\n", false},
        {on + "Hidden = true \n", false},
        {on + "X-GNOME-Autostart-enabled=false\n", false},
        {on + "X-GNOME-Autostart-enabled=0\n", false},
        {"[Desktop Entry]\nHidden=true\nExec=\"/opt/Twinfold/bin/twinfold\" -minimize\n", false},
        {on + "Hidden=true\nHidden=false\n", false},  // the first counts, as for Exec
        {on + "Hidden=false\n", true},
        {on + "X-GNOME-Autostart-enabled=true\n", true},
        {on + "Hidden=True\n", true},                 // no boolean: the entry stays on
        {on + "Hidden[de]=true\n", true},             // another key
        {on + "[Other Group]\nHidden=true\n", true},  // another group's key
        {on, true},
    };
    for (const Case& c : cases) {
        WriteEntry(c.content);
        EXPECT_EQ(IsAutostartRegistered(program_), c.registered) << c.content;
    }
    // Registering again writes an entry that is on.
    WriteEntry(on + "Hidden=true\n");
    ASSERT_TRUE(RegisterAutostart(program_));
    EXPECT_TRUE(IsAutostartRegistered(program_));
}

TEST_F(AutostartTest, AChosenDataFolderTravelsInTheCommandAndTheSessionStartsTheProgramOnIt) {
    TempFolder temp;
    // A stand-in for the program in a folder with a blank, which writes down the data folder it
    // was started on and its argument.
    const std::string program = temp.Path("bin dir") + "/twinfold";
    std::filesystem::create_directories(temp.Path("bin dir"));
    std::ofstream(program)
        << "#!/bin/sh\nprintf '%s|%s' \"$TWINFOLD_DATA_DIR\" \"$1\" > \"$0.seen\"\n";
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string folder = temp.Path("my \"sync\" data $HOME `x` \\y 100%");
    ScopedEnv chosen("TWINFOLD_DATA_DIR", folder);
    EXPECT_EQ(ChosenDataFolder(), folder);
    EXPECT_FALSE(IsAutostartRegistered(program));
    ASSERT_TRUE(RegisterAutostart(program));
    EXPECT_THAT(ReadText(AutostartEntryPath()),
                ::testing::HasSubstr("\nExec=env \"TWINFOLD_DATA_DIR=" + temp.Path("my \\\\\"")));
    EXPECT_TRUE(IsAutostartRegistered(program));

    std::string exec;
    ASSERT_TRUE(ReadAutostartValue(exec));
    const std::vector<std::string> arguments = ExecArguments(exec);
    EXPECT_THAT(arguments,
                ::testing::ElementsAre("env", "TWINFOLD_DATA_DIR=" + folder, program, "-minimize"));
    const QString env = QStandardPaths::findExecutable(QString::fromStdString(arguments.at(0)));
    ASSERT_FALSE(env.isEmpty());
    ChildProcess session;
    ASSERT_TRUE(session.Start(env.toStdString(), {arguments.begin() + 1, arguments.end()},
                              {{"TWINFOLD_DATA_DIR", std::nullopt}}, temp.Path()));
    EXPECT_EQ(session.Wait(std::chrono::seconds(30)), 0) << session.Err();
    EXPECT_EQ(ReadText(program + ".seen"), folder + "|-minimize");

    // Another data folder, or none, is another command; so is the entry without a folder here.
    {
        ScopedEnv other("TWINFOLD_DATA_DIR", temp.Path("other"));
        EXPECT_FALSE(IsAutostartRegistered(program));
    }
    {
        ScopedEnv none("TWINFOLD_DATA_DIR", std::nullopt);
        EXPECT_FALSE(IsAutostartRegistered(program));
        ASSERT_TRUE(RegisterAutostart(program));
        EXPECT_TRUE(IsAutostartRegistered(program));
    }
    EXPECT_FALSE(IsAutostartRegistered(program));
    // The form without quotes names it too.
    WriteEntry(Entry("env TWINFOLD_DATA_DIR=" + folder + " " + program + " -minimize"));
    EXPECT_TRUE(IsAutostartRegistered(program));
}

TEST_F(AutostartTest, ARelativeDataFolderIsTheOneBelowTheCurrentFolder) {
    ScopedEnv relative("TWINFOLD_DATA_DIR", "sync/data");
    EXPECT_EQ(ChosenDataFolder(), (std::filesystem::current_path() / "sync/data").string());
    EXPECT_EQ(AutostartCommand(program_),
              "env \"TWINFOLD_DATA_DIR=" + std::filesystem::current_path().string() +
                  "/sync/data\" \"/opt/Twinfold/bin/twinfold\" -minimize");
    ScopedEnv empty("TWINFOLD_DATA_DIR", "");
    EXPECT_EQ(ChosenDataFolder(), "");
    EXPECT_EQ(AutostartCommand(program_), "\"/opt/Twinfold/bin/twinfold\" -minimize");
}

TEST_F(AutostartTest, AnUnwritableFolderFailsTheWrite) {
    std::ofstream(config_.Path() + "/autostart") << "a file where the folder belongs";
    EXPECT_FALSE(RegisterAutostart(program_));
}

}  // namespace
