// The desktop program as a process: SIGTERM ends it as "退出(&X)" does but without the
// question, leaving an intact database; without a display it says so in one line; losing its
// display (the X server killed, keys typed by xdotool before) loses nothing the user confirmed,
// and ends the program as "退出" does: every open task is saved.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <QStandardPaths>
#include <filesystem>
#include <memory>
#include <thread>

#include "app/autostart.h"
#include "store/ado_control.h"
#include "store/task_table.h"
#include "tests/support/child_process.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// The single-value answer of a query on the database file (empty when it fails).
std::string QueryOne(const std::string& path, const char* query) {
    sqlite3* db = nullptr;
    std::string answer;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, query, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

// Runs SQL on the database file; true when it succeeded.
bool Execute(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// xdotool on one display, each call run to its end.
class DisplayTool {
public:
    explicit DisplayTool(const std::string& display)
        : program_(QStandardPaths::findExecutable("xdotool").toStdString()),
          environment_{{"DISPLAY", display}} {}
    bool Available() const { return !program_.empty(); }

    // True when the call succeeded (a search that finds no window fails).
    bool Run(const std::vector<std::string>& arguments) {
        ChildProcess tool;
        return tool.Start(program_, arguments, environment_, output_.Path()) &&
               tool.Wait(std::chrono::seconds(30)) == 0;
    }
    // What a successful call printed; empty when it failed.
    std::string Output(const std::vector<std::string>& arguments) {
        ChildProcess tool;
        if (!tool.Start(program_, arguments, environment_, output_.Path()) ||
            tool.Wait(std::chrono::seconds(30)) != 0) {
            return "";
        }
        return tool.Out();
    }
    // Until a shown window of that title (a regular expression) is there, or is gone.
    bool WaitShown(const std::string& title) {
        return Run({"search", "--sync", "--onlyvisible", "--name", title});
    }
    // Until a shown window of that title has the keyboard focus: a window just shown may get it
    // only a moment later on a busy machine, and keys sent before would go elsewhere.
    bool WaitFocused(const std::string& title) {
        for (int i = 0; i < 3000; ++i) {
            const std::string shown = Output({"search", "--onlyvisible", "--name", title});
            const std::string focused = Output({"getwindowfocus"});
            if (!focused.empty() && !shown.empty() &&
                ("\n" + shown).find("\n" + focused) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool WaitGone(const std::string& title, ChildProcess& program) {
        for (int i = 0; i < 3000; ++i) {
            if (!Run({"search", "--onlyvisible", "--name", title})) return true;
            if (program.Wait(std::chrono::milliseconds(10)).has_value()) return false;
        }
        return false;
    }
    // The keys go to the main window, made the focus again (no window manager does it).
    bool Keys(const std::vector<std::string>& keys) {
        std::vector<std::string> arguments = {"search",      "--onlyvisible", "--name", "^Twinfold",
                                              "windowfocus", "--sync",        "key"};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        return Run(arguments);
    }

private:
    std::string program_;
    std::vector<ChildProcess::EnvChange> environment_;
    TempFolder output_;
};

class ProcessTest : public ::testing::Test {
protected:
    TempDataFolder data_;
    TempConfigFolder config_;
    TempRuntimeFolder runtime_;
    TempFolder output_;
};

TEST_F(ProcessTest, TerminationSignalsEndTheProgramWithoutTheQuestion) {
    // With autostart registered, closing would ask; a signal never does. A question left
    // waiting would keep the program running past the limit.
    ASSERT_TRUE(RegisterAutostart(TWINFOLD_BINARY));
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        TempDataFolder data;  // each start creates its database anew
        std::string database = data.Path() + "/database.mdb";
        ChildProcess child;
        ASSERT_TRUE(
            child.Start(TWINFOLD_BINARY, {}, {{"QT_QPA_PLATFORM", "offscreen"}}, output_.Path()));
        // The database appears whole, and only once the handlers are in place.
        for (int i = 0; i < 3000 && !std::filesystem::exists(database); ++i) {
            ASSERT_FALSE(child.Wait(std::chrono::milliseconds(10)).has_value()) << child.Err();
        }
        ASSERT_TRUE(std::filesystem::exists(database));
        ASSERT_TRUE(child.Signal(number));
        EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 0) << number << child.Err();
        EXPECT_EQ(QueryOne(database, "pragma integrity_check"), "ok");
        EXPECT_EQ(QueryOne(database, "select taskname from TaskTab where id=1"), "测试任务");
    }
}

TEST_F(ProcessTest, WithoutADisplayOneLinePointsToTheHeadlessRunner) {
    const std::vector<std::vector<ChildProcess::EnvChange>> environments = {
        {{"QT_QPA_PLATFORM", std::nullopt},
         {"DISPLAY", std::nullopt},
         {"WAYLAND_DISPLAY", std::nullopt}},
        {{"QT_QPA_PLATFORM", std::nullopt},
         {"DISPLAY", ":31999"},
         {"WAYLAND_DISPLAY", std::nullopt}},
        {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", "nowhere:7"}},
    };
    for (const auto& environment : environments) {
        ChildProcess child;
        ASSERT_TRUE(child.Start(TWINFOLD_BINARY, {}, environment, output_.Path()));
        EXPECT_EQ(child.Wait(std::chrono::seconds(60)), 1);
        std::string err = child.Err();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_THAT(err, ::testing::HasSubstr("twinfold-sync"));
        EXPECT_FALSE(std::filesystem::exists(data_.Path() + "/database.mdb"));
    }
}

TEST_F(ProcessTest, ALostDisplayEndsTheProgramAsExitDoesAndLosesNothingConfirmed) {
    auto server = std::make_unique<XvfbServer>();
    std::string reason;
    if (!server->Start(reason)) GTEST_SKIP() << reason;
    DisplayTool xdotool(server->Display());
    if (!xdotool.Available()) GTEST_SKIP() << "xdotool is not installed (scripts/setup)";
    const std::string database = data_.Path() + "/database.mdb";
    // Two open tasks whose rows lack a value (timershow): only a save of a task fills it in,
    // the dialog's OK for the one whose filter is changed, the program's end for the other.
    {
        CADOControl created;
        ASSERT_TRUE(OpenTaskDatabase(created));
    }
    ASSERT_TRUE(Execute(database,
                        "insert into tasktab(taskname,folder1,folder2,syncmode,syncoption,"
                        "filefilter,folderfilter,threadcount,active,timertype,timershow,timerdate)"
                        " values('kept','" +
                            output_.Path("1") + "','" + output_.Path("2") +
                            "',0,12,'','',0,1,0,NULL,'00:00:00');"
                            "update tasktab set timershow=NULL"));
    ChildProcess program;
    ASSERT_TRUE(program.Start(TWINFOLD_BINARY, {},
                              {{"DISPLAY", server->Display()}, {"QT_QPA_PLATFORM", "xcb"}},
                              output_.Path()));
    ASSERT_TRUE(xdotool.WaitShown("^Twinfold"));

    // The shown task's "配置" is the fourth stop of the focus (folder 1, the direction, folder
    // 2); in its dialog the file filter is the sixth after the name.
    ASSERT_TRUE(xdotool.Keys({"Tab", "Tab", "Tab", "Tab", "space"}));
    ASSERT_TRUE(xdotool.WaitShown("配置同步任务")) << program.Err();
    ASSERT_TRUE(xdotool.WaitFocused("配置同步任务")) << program.Err();
    ASSERT_TRUE(xdotool.Run({"key", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "ctrl+a"}));
    ASSERT_TRUE(xdotool.Run({"type", "--delay", "30", "*.keep"}));
    ASSERT_TRUE(xdotool.Run({"key", "Return"}));
    ASSERT_TRUE(xdotool.WaitGone("配置同步任务", program)) << program.Err();

    server.reset();                                        // the display goes
    EXPECT_EQ(program.Wait(std::chrono::seconds(60)), 1);  // Qt's status for a lost display
    EXPECT_THAT(program.Err(), ::testing::HasSubstr("The X11 connection broke"));
    EXPECT_EQ(QueryOne(database, "select count(*) from TaskTab where filefilter='*.keep'"), "1");
    EXPECT_EQ(QueryOne(database, "select count(*) from TaskTab where timershow is null"), "0");
    EXPECT_EQ(QueryOne(database, "pragma integrity_check"), "ok");
}

}  // namespace
