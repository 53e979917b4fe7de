// Stored tasks against a real database: the sample task, insert, save, load and delete.

#include "tasks/task_store.h"

#include <gtest/gtest.h>

#include "platform/ole_date.h"
#include "store/task_table.h"
#include "tests/store/store_test_support.h"
#include "tests/support/temp_data_folder.h"

namespace {

using Texts = std::vector<std::string>;

// Every test starts with a table that already holds the sample task as id 1, which is why the
// first task inserted gets id 2.
class TaskStoreTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes googletest skip the test body, so no test goes on with a
    // database that did not open.
    void SetUp() override { ASSERT_TRUE(OpenTaskDatabase(database)); }

    // Reads the column past LoadTask, which turns null into 0; ifnull makes the null visible as
    // text. The at(0) throws when no row has the id.
    std::string ActiveColumn(int id) {
        return QueryDirect(
                   TaskDatabasePath(),
                   "select ifnull(active,'null') from tasktab where id=" + std::to_string(id))
            .at(0);
    }

    // Declared before database so that it is built first and destroyed last: the connection object
    // is gone before the folder object goes.
    TempDataFolder data;
    CADOControl database;
};

// A task whose texts are all awkward for a statement built by splicing.
SyncTask AwkwardTask() {
    SyncTask task;
    task.TaskName = "O'Brien's \"100%\" task'; drop table TaskTab; --";
    task.Folder1 = "/home/o'b/%d %s/同步 1";
    task.Folder2 = "/mnt/x'';select 1";
    task.filefilter = "*.TXT|it's?.*|%|_";
    task.folderfilter = "' or 1=1 --|测试文件夹?";
    task.syncmode = MODE_2_TO_1;
    task.syncoption = CMP_ATTRIBUTES | CMP_CREATION_TIME | OPT_DELETE_SURPLUS;
    task.threadcount = 9;
    task.timertype = TIMER_DAILY;
    task.timershow = 1;
    // 13:07:09 is 47229 of 86400 seconds. ExpectSameRecord compares exactly, so the stored time
    // must read back as the very same double.
    task.timerdate = (13 * 3600 + 7 * 60 + 9) / 86400.0;
    task.versionsFolder = "/mnt/x'';select 1/.versions '%s";
    task.keepVersions = 0;
    return task;
}

// lastrun is compared with 0.0 and not with want, because a test sets it to 45000.0 before
// inserting and it must not come back. A field added to the record needs its own line here, or its
// loss goes unnoticed.
void ExpectSameRecord(const SyncTask& got, const SyncTask& want) {
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.TaskName, want.TaskName);
    EXPECT_EQ(got.Folder1, want.Folder1);
    EXPECT_EQ(got.Folder2, want.Folder2);
    EXPECT_EQ(got.filefilter, want.filefilter);
    EXPECT_EQ(got.folderfilter, want.folderfilter);
    EXPECT_EQ(got.syncmode, want.syncmode);
    EXPECT_EQ(got.syncoption, want.syncoption);
    EXPECT_EQ(got.threadcount, want.threadcount);
    EXPECT_EQ(got.timertype, want.timertype);
    EXPECT_EQ(got.timershow, want.timershow);
    EXPECT_EQ(got.timerdate, want.timerdate);
    EXPECT_EQ(got.versionsFolder, want.versionsFolder);
    EXPECT_EQ(got.keepVersions, want.keepVersions);
    EXPECT_EQ(got.lastrun, 0.0);  // in memory only
}

TEST_F(TaskStoreTest, TheSampleTaskLoadsAsAnOpenTask) {
    SyncTask task;
    int active = 0;
    ASSERT_TRUE(LoadTask(1, task, active));
    // Fields not set here keep the SyncTask defaults, so the sample row has to agree with those
    // too.
    SyncTask sample;
    sample.id = 1;
    sample.TaskName = "测试任务";
    sample.Folder1 = SampleFolder1();
    sample.Folder2 = SampleFolder2();
    sample.syncoption = NEW_TASK_SYNCOPTION;
    sample.filefilter = "测试文件.txt|*.txt|*测试?.*";
    sample.folderfilter = "测试文件夹1|测试文件夹2|*文件夹?";
    ExpectSameRecord(task, sample);  // timerdate 0.0 from the stored text "00:00:00"
    EXPECT_EQ(active, 1);
}

TEST_F(TaskStoreTest, InsertSaveAndLoadKeepEveryFieldAsTyped) {
    SyncTask task = AwkwardTask();
    task.lastrun = 45000.0;
    ASSERT_TRUE(InsertTask(task));
    EXPECT_EQ(task.id, 2);
    EXPECT_EQ(ActiveColumn(2), "null");

    SyncTask loaded;
    // Neither 0 nor 1, so the 0 expected below must have been written by LoadTask.
    int active = 5;
    ASSERT_TRUE(LoadTask(2, loaded, active));
    ExpectSameRecord(loaded, task);
    EXPECT_EQ(active, 0);  // null counts as closed

    task.TaskName += " 'again'";
    task.Folder2 = "/新的 'folder'";
    task.timerdate = 3.5;  // a date part: stored as "1900/1/2 12:00:00"
    ASSERT_TRUE(SaveTask(task, 1));
    // The record shows the statement and, after it, the values bound to it.
    EXPECT_EQ(RecordContents().back(),
              std::string("函数=RunSqlCommand,参数sqlstr=") + TASK_UPDATE_STATEMENT +
                  " 参数params=('" + task.TaskName + "','" + task.Folder1 + "','" + task.Folder2 +
                  "',1,65554,'" + task.filefilter + "','" + task.folderfilter +
                  "',9,1,1,1,'1900/1/2 12:00:00','" + task.versionsFolder + "',0,2) 参数options=1");
    // loaded still holds the first load's values, so the new name, folder and date show that a
    // load overwrites a used record.
    ASSERT_TRUE(LoadTask(2, loaded, active));
    ExpectSameRecord(loaded, task);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(QueryDirect(TaskDatabasePath(), "select timerdate from tasktab where id=2"),
              Texts{"1900/1/2 12:00:00"});
}

// The versions columns as another program or a hand edit may have left them: null is the
// default (no versions, 10 run folders), a count without an exact reading is no count at all.
TEST_F(TaskStoreTest, TheVersionsColumnsReadNullAsTheDefaultAndADamagedCountAsUnreadable) {
    struct Case {
        const char* folder;  // SQL literals
        const char* count;
        std::string wantFolder;
        int32_t wantCount;
    };
    const Case cases[] = {
        {"null", "null", "", DEFAULT_KEEP_VERSIONS},
        {"'/v'", "0", "/v", 0},
        {"'/v'", "100000", "/v", 100000},
        {"'/v'", "'ten'", "/v", UNREADABLE_SETTING},
        {"'/v'", "2.5", "/v", UNREADABLE_SETTING},
        {"'/v'", "4294967297", "/v", UNREADABLE_SETTING},
    };
    // The cases share row 1, and each sets both columns, so nothing carries over. 4294967297 is
    // 2^32 + 1 and would pass as a count of 1 if it were cut to 32 bits.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.count);
        ASSERT_TRUE(
            RunDirect(TaskDatabasePath(), std::string("update tasktab set versionsfolder=") +
                                              c.folder + ",keepversions=" + c.count));
        SyncTask task;
        int active = 0;
        ASSERT_TRUE(LoadTask(1, task, active));
        EXPECT_EQ(task.versionsFolder, c.wantFolder);
        EXPECT_EQ(task.keepVersions, c.wantCount);
    }
}

// An id of 0 makes SaveTask insert. Unlike InsertTask it leaves the record's id at 0, so a caller
// that needs the new id has to use InsertTask; here the test sets 2 by hand before comparing.
TEST_F(TaskStoreTest, SavingATaskWithoutAnIdInsertsIt) {
    SyncTask task = AwkwardTask();
    ASSERT_TRUE(SaveTask(task, 0));
    EXPECT_EQ(task.id, 0);  // not read back
    SyncTask loaded;
    int active = 5;
    ASSERT_TRUE(LoadTask(2, loaded, active));
    task.id = 2;
    ExpectSameRecord(loaded, task);
    EXPECT_EQ(active, 0);
}

TEST_F(TaskStoreTest, DeleteRemovesOnlyThatRow) {
    SyncTask task = AwkwardTask();
    ASSERT_TRUE(InsertTask(task));
    ASSERT_TRUE(DeleteTask(1));
    Texts names;
    ASSERT_TRUE(LoadAllTasks([&](const SyncTask& row, int) {
        names.push_back(row.TaskName);
        return true;
    }));
    EXPECT_EQ(names, Texts{task.TaskName});
    SyncTask untouched;
    untouched.TaskName = "keep";
    int active = 9;
    // A missing row gives false and leaves both outputs as they were, so a caller must check the
    // result before using them.
    EXPECT_FALSE(LoadTask(1, untouched, active));
    EXPECT_EQ(untouched.TaskName, "keep");
    EXPECT_EQ(active, 9);
    EXPECT_TRUE(DeleteTask(1));  // no such row: nothing to do
    // Saving the deleted task changes nothing and succeeds.
    SyncTask gone;
    // An id other than 0 takes the update path, which here matches no row. True from SaveTask
    // therefore doesn't prove that a row was changed.
    gone.id = 1;
    gone.TaskName = "gone";
    EXPECT_TRUE(SaveTask(gone, 1));
    EXPECT_EQ(QueryDirect(TaskDatabasePath(), "select count(*) from tasktab"), Texts{"1"});
}

TEST_F(TaskStoreTest, LoadAllTasksStopsWhenTheHandlerSaysSo) {
    SyncTask second = AwkwardTask();
    ASSERT_TRUE(InsertTask(second));
    std::vector<std::pair<int, int>> seen;  // id, active
    // The row is added before the size is tested, so the first call already returns false.
    // Stopping this way is no failure: LoadAllTasks still returns true.
    auto handler = [&](const SyncTask& task, int active) {
        seen.emplace_back(task.id, active);
        return seen.size() < 1;
    };
    ASSERT_TRUE(LoadAllTasks(handler));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}}));
    seen.clear();
    ASSERT_TRUE(LoadAllTasks([&](const SyncTask& task, int active) {
        seen.emplace_back(task.id, active);
        return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{1, 1}, {2, 0}}));
}

TEST_F(TaskStoreTest, WithoutADatabaseEveryCallFails) {
    SyncTask task;
    int active = 0;
    // The fixture's database is open, so each false comes from the null passed last, an argument
    // the other tests leave to its default.
    EXPECT_FALSE(LoadAllTasks([](const SyncTask&, int) { return true; }, nullptr));
    EXPECT_FALSE(LoadTask(1, task, active, nullptr));
    EXPECT_FALSE(InsertTask(task, nullptr));
    EXPECT_FALSE(SaveTask(task, 1, nullptr));
    EXPECT_FALSE(DeleteTask(1, nullptr));
}

}  // namespace
