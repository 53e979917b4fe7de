// The task record: filter texts and reading a table row into a record.

#include "tasks/sync_task.h"

#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "tasks/task_log_name.h"
#include "tasks/task_row.h"

namespace {

// Pieces come back in the order written, with duplicates and blanks kept and empty pieces dropped.
// Lower-casing changes the letters A to Z and nothing else, so 测试A?.Doc becomes 测试a?.doc while Ä
// and Ü stay as they are.
TEST(ParseFilterList, SplitsAtBarsAndLowerCasesAToZ) {
    struct Case {
        const char* text;
        FilterList patterns;
    };
    const Case cases[] = {
        {"", {}},
        {"|||", {}},
        {"|*.TXT||测试A?.Doc|", {"*.txt", "测试a?.doc"}},
        {"测试文件.txt|*.txt|*测试?.*", {"测试文件.txt", "*.txt", "*测试?.*"}},
        {" lead|trail |a b", {" lead", "trail ", "a b"}},
        {"A|a|A", {"a", "a", "a"}},
        {"||x", {"x"}},         // only the first bar is skipped; the empty piece is dropped
        {"ÄÖ|Ü", {"ÄÖ", "Ü"}},  // only A-Z change
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseFilterList(c.text), c.patterns) << c.text;
    }
}

TEST(RowToTask, CopiesNamedNonEmptyColumns) {
    // Names and values are paired by position, so a column added to one array needs its partner at
    // the same place in the other and a new count in the RowToTask call.
    const std::string names[] = {"id",          "taskname",     "folder1",   "folder2",
                                 "filefilter",  "folderfilter", "syncmode",  "syncoption",
                                 "threadcount", "active",       "timertype", "timershow",
                                 "timerdate"};
    // 0x1000C is the or of the three flags expected below. The file filter keeps its capitals,
    // because RowToTask copies the text as stored and leaves lower-casing to ParseFilterList.
    const Variant values[] = {Variant::Int32(7),   Variant::Text("名 'x'"), Variant::Text("/a"),
                              Variant::Text("/b"), Variant::Text("*.TXT"),  Variant::Text("tmp"),
                              Variant::Int32(1),   Variant::Int32(0x1000C), Variant::Int32(9),
                              Variant::Int32(1),   Variant::Int32(2),       Variant::Int32(1),
                              Variant::Date(0.25)};
    SyncTask task;
    // Differs from the default 0.0, so a RowToTask that reset the whole record before filling it
    // would fail the last check.
    task.lastrun = 45000.5;
    int active = 0;
    RowToTask(values, names, 13, task, active);
    EXPECT_EQ(task.id, 7);
    EXPECT_EQ(task.TaskName, "名 'x'");
    EXPECT_EQ(task.Folder1, "/a");
    EXPECT_EQ(task.Folder2, "/b");
    EXPECT_EQ(task.filefilter, "*.TXT");
    EXPECT_EQ(task.folderfilter, "tmp");
    EXPECT_EQ(task.syncmode, MODE_2_TO_1);
    EXPECT_EQ(task.syncoption, CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS);
    EXPECT_EQ(task.threadcount, 9);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(task.timertype, TIMER_INTERVAL);
    EXPECT_EQ(task.timershow, 1);
    EXPECT_EQ(task.timerdate, 0.25);
    EXPECT_EQ(task.lastrun, 45000.5);  // not a column
}

// Each case is a row of one column that must change nothing. A null, a text that is no date, a
// name in another case and an unknown name all leave the caller's values standing.
TEST(RowToTask, LeavesFieldsWithoutAUsableValue) {
    struct Case {
        const char* name;
        Variant value;
    };
    const Case cases[] = {
        {"taskname", Variant::Null()},
        {"taskname", Variant()},
        {"TaskName", Variant::Text("case matters")},
        {"syncmode", Variant::Null()},  // no value stored: the field stays
        {"timerdate", Variant::Text("not a date")},
        {"active", Variant::Null()},
        {"lastrun", Variant::Date(1.0)},
        {"other", Variant::Int32(5)},
    };
    for (const Case& c : cases) {
        SyncTask task;
        // These start values are not what a cleared field would hold, so a null written as an
        // empty text or a zero would show.
        task.TaskName = "keep";
        task.syncmode = 1;
        task.timerdate = 0.5;
        int active = 3;
        const std::string name = c.name;
        RowToTask(&c.value, &name, 1, task, active);
        EXPECT_EQ(task.TaskName, "keep") << c.name;
        EXPECT_EQ(task.syncmode, 1) << c.name;
        EXPECT_EQ(task.timerdate, 0.5) << c.name;
        EXPECT_EQ(task.lastrun, 0.0) << c.name;
        EXPECT_EQ(active, 3) << c.name;
    }
}

// The direction and the thread count decide where a run writes and deletes: a stored value
// without an exact 32-bit reading is marked unreadable, never left at the default.
TEST(RowToTask, ADirectionOrThreadCountWithoutAReadingIsUnreadable) {
    struct Case {
        Variant value;
        int32_t read;
    };
    // 4294967297 is 2^32 + 1: cut to 32 bits it would read as 1, a valid direction, so the range
    // has to be judged before narrowing. 2.5e9 lies above 2147483647, and 0.4 and 1.5 have a
    // fraction that a cast would drop.
    const Case cases[] = {
        {Variant::Int32(1), 1},
        {Variant::Double(1.0), 1},
        {Variant::Text("1"), 1},
        {Variant::Int32(7), 7},  // read as stored; refused later as out of range
        {Variant::Text("not a number"), UNREADABLE_SETTING},
        {Variant::Text(std::string("\0", 1)), UNREADABLE_SETTING},
        {Variant::Text("1.5"), UNREADABLE_SETTING},
        {Variant::Double(4294967297.0), UNREADABLE_SETTING},
        {Variant::Double(2.5e9), UNREADABLE_SETTING},
        {Variant::Double(0.4), UNREADABLE_SETTING},
        {Variant::Float(1.5f), UNREADABLE_SETTING},
        {Variant::Double(std::nan("")), UNREADABLE_SETTING},
    };
    for (const Case& c : cases) {
        for (const std::string name : {"syncmode", "threadcount"}) {
            SyncTask task;
            int active = 0;
            RowToTask(&c.value, &name, 1, task, active);
            EXPECT_EQ(name == "syncmode" ? task.syncmode : task.threadcount, c.read)
                << name << "=" << c.value.Describe();
        }
    }
}

// The direction is judged first: with both settings unreadable the answer is DIRECTION. A thread
// count of 0 and MAX_THREADCOUNT itself pass, one more does not.
TEST(FindDamagedSetting, OnlyTheDefinedDirectionsAndThreadCountsPass) {
    struct Case {
        int32_t syncmode, threadcount;
        DamagedSetting damage;
    };
    const Case cases[] = {
        {MODE_1_TO_2, 0, DamagedSetting::NONE},
        {MODE_2_TO_1, MAX_THREADCOUNT, DamagedSetting::NONE},
        {2, 0, DamagedSetting::DIRECTION},
        {-1, 0, DamagedSetting::DIRECTION},
        {UNREADABLE_SETTING, 0, DamagedSetting::DIRECTION},
        {UNREADABLE_SETTING, UNREADABLE_SETTING, DamagedSetting::DIRECTION},
        {MODE_1_TO_2, MAX_THREADCOUNT + 1, DamagedSetting::THREAD_COUNT},
        {MODE_1_TO_2, -1, DamagedSetting::THREAD_COUNT},
        {MODE_2_TO_1, UNREADABLE_SETTING, DamagedSetting::THREAD_COUNT},
    };
    for (const Case& c : cases) {
        SyncTask task;
        task.syncmode = c.syncmode;
        task.threadcount = c.threadcount;
        EXPECT_EQ(FindDamagedSetting(task), c.damage) << c.syncmode << " " << c.threadcount;
    }
    // The count of kept run folders matters only to a task that keeps versions.
    const std::tuple<const char*, int32_t, DamagedSetting> keeps[] = {
        {"/v", 0, DamagedSetting::NONE},
        {"/v", 10, DamagedSetting::NONE},
        {"/v", -1, DamagedSetting::KEEP_VERSIONS},
        {"/v", UNREADABLE_SETTING, DamagedSetting::KEEP_VERSIONS},
        {"", UNREADABLE_SETTING, DamagedSetting::NONE},
    };
    // Direction and thread count stay at their defaults, which must be valid for NONE to come
    // back. With an empty folder even an unreadable count passes.
    for (const auto& [folder, keep, damage] : keeps) {
        SyncTask task;
        task.versionsFolder = folder;
        task.keepVersions = keep;
        EXPECT_EQ(FindDamagedSetting(task), damage) << folder << " " << keep;
    }
}

TEST(RowToTask, ReadsValuesStoredWithAnotherType) {
    const std::string names[] = {"timerdate", "threadcount", "taskname"};
    const Variant values[] = {Variant::Text("2024/2/3 9:05:07"), Variant::Text("4"),
                              Variant::Int32(123)};
    SyncTask task;
    int active = 0;
    RowToTask(values, names, 3, task, active);
    // Dates are days since 30 December 1899: 3 February 2024 is day 45325, and 9:05:07 adds 32707
    // of 86400 seconds.
    EXPECT_EQ(task.timerdate, 45325 + (9 * 3600 + 5 * 60 + 7) / 86400.0);
    EXPECT_EQ(task.threadcount, 4);
    EXPECT_EQ(task.TaskName, "123");
}

// A slash or a NUL byte becomes an underscore while dots and quotes stay, then an underscore and
// the id follow: ../.. with id 7 gives .._.._7, a single path component. A name that is too long
// is cut, but the id stays whole, so long names with the same start still differ.
TEST(TaskLogBaseName, EveryTaskNameGivesAFileName) {
    struct Case {
        std::string name;
        int id;
        std::string base;
    };
    const std::string wide(300, 'w');
    std::string chinese;
    for (int i = 0; i < 100; ++i) chinese += "测";  // 300 bytes
    // For wide, 255 bytes less 8 for diff.log and 3 for _12 leave 244. For chinese, _5 leaves 245,
    // but the cut falls at 243, since an 82nd character of three bytes would need 246.
    const Case cases[] = {
        {"Backup 'Q'", 4, "Backup 'Q'_4"},
        {"photos/2024", 3, "photos_2024_3"},
        {"../..", 7, ".._.._7"},
        {std::string("a\0b", 3), 2, "a_b_2"},
        {"", 9, "_9"},
        {wide, 12, std::string(244, 'w') + "_12"},
        {chinese, 5, chinese.substr(0, 243) + "_5"},  // 81 whole characters
    };
    for (const Case& c : cases) {
        SyncTask task;
        task.TaskName = c.name;
        task.id = c.id;
        std::string base = TaskLogBaseName(task);
        EXPECT_EQ(base, c.base) << c.name;
        // sizeof counts the closing NUL, hence the - 1. 255 bytes is the usual limit for one file
        // name on Linux file systems.
        EXPECT_LE(base.size() + sizeof("diff.log") - 1, 255u);
    }
}

}  // namespace
