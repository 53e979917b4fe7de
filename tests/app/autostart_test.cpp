// The autostart entry: written as a valid desktop entry, read back and compared with both
// forms of the command, case-insensitively; missing, unreadable or overlong entries count as
// absent.

#include "app/autostart.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_data_folder.h"

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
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

TEST_F(AutostartTest, AnUnwritableFolderFailsTheWrite) {
    std::ofstream(config_.Path() + "/autostart") << "a file where the folder belongs";
    EXPECT_FALSE(RegisterAutostart(program_));
}

}  // namespace
