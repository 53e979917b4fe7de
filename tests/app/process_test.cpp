// The desktop program as a process: SIGTERM ends it as "退出(&X)" does but without the
// question, leaving an intact database; without a display it says so in one line.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <filesystem>

#include "app/autostart.h"
#include "tests/support/child_process.h"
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

}  // namespace
