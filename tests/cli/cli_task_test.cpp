// twinfold-sync --list and --task: stored tasks of the data folder's database.

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "store/ado_control.h"
#include "store/task_table.h"
#include "tasks/task_store.h"
#include "tests/cli/run_program.h"
#include "tests/store/store_test_support.h"
#include "tests/support/database_lock.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// Stores tasks in a temporary data folder's database, runs the program as a separate process with
// --list or --task, then checks its exit status, its output and the files it left. CreateDatabase
// and StoreTask open the database in a local object that is gone before Run starts the program.
// Where a test needs a column StoreTask does not fill, or a value no SyncTask field could hold, it
// writes raw SQL with RunDirect between storing and running. Several tests also count on the
// sample task that a new database already contains.
class CliTask : public ProgramTest {
protected:
    // A failed ASSERT_TRUE returns from this helper only, so the calling test goes on.
    void CreateDatabase() {
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
    }
    // Stores a task the way the desktop program's dialog does; returns its id.
    int StoreTask(const std::string& name, const std::string& folder1, const std::string& folder2,
                  int syncmode, uint32_t syncoption, const std::string& fileFilter = "") {
        CADOControl database;
        // EXPECT, not ASSERT: the ASSERT macros return without a value and do not compile in a
        // function that returns an int.
        EXPECT_TRUE(OpenTaskDatabase(database));
        SyncTask task;
        task.TaskName = name;
        task.Folder1 = folder1;
        task.Folder2 = folder2;
        task.syncmode = syncmode;
        task.syncoption = syncoption;
        task.filefilter = fileFilter;
        // Within the range 0 to 9 that --task accepts from the database.
        task.threadcount = 3;
        EXPECT_TRUE(InsertTask(task, &database));
        // InsertTask has filled in the id, which the tests need for their where clauses and for
        // the log file names.
        return task.id;
    }
};

TEST_F(CliTask, ListCreatesTheDatabaseWithTheSampleTask) {
    ProgramResult r = Run({"--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole output is compared, so an extra line or a changed header fails too. The dash
    // stands for a task without a versions folder.
    EXPECT_EQ(r.out, "ID\tNAME\tFOLDERS\tTIMER\tVERSIONS\n1\t测试任务\t" + data.Path() +
                         "/Test1 -> " + data.Path() + "/Test1-copy\t禁用\t-\n");
    EXPECT_TRUE(PathExists(data.Path() + "/database.mdb"));
}

// A name or folder with a line break or a tab keeps its task on one line of five fields.
TEST_F(CliTask, ListShowsOneLinePerTaskWithControlCharactersEscaped) {
    // Direction 2 to 1 keeps Folder1 on the left and turns the arrow to "<-".
    int id = StoreTask("two\nlines\tand\x1b[2J", "/a\tb", "/c\nd", MODE_2_TO_1, CMP_SIZE);
    // C++ has already turned \n and \t into real control characters here, so the database holds
    // the raw bytes and the escaping seen below is the work of --list.
    ASSERT_TRUE(RunDirect(data.Path() + "/database.mdb",
                          "update tasktab set versionsfolder='/v\n1\t2',keepversions=3 where id=" +
                              std::to_string(id)));
    ProgramResult r = Run({"--list"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string line = std::to_string(id) +
                       "\ttwo\\nlines\\tand\\x1B[2J\t/a\\tb <- /c\\nd\t禁用\t/v\\n1\\t2 (keep 3)\n";
    // The sample task is listed first, so only the end of the output is compared. Without this
    // check a shorter output would make the unsigned subtraction below wrap and substr throw.
    ASSERT_GE(r.out.size(), line.size());
    EXPECT_EQ(r.out.substr(r.out.size() - line.size()), line) << r.out;
}

// The versions column: none, a count, all, and a count that cannot be read.
TEST_F(CliTask, ListShowsEachTasksVersionsFolderAndCount) {
    // Each pair is a SET clause and the field it must produce. An empty and a null folder both
    // show a dash, a null count reads as 10, 0 means all, and a text count shows a question mark.
    const std::pair<std::string, std::string> cases[] = {
        {"versionsfolder='',keepversions=10", "-"},
        {"versionsfolder=null,keepversions=null", "-"},
        {"versionsfolder='/t/.twinfold-versions',keepversions=10",
         "/t/.twinfold-versions (keep 10)"},
        {"versionsfolder='/t/v',keepversions=null", "/t/v (keep 10)"},
        {"versionsfolder='/t/v',keepversions=0", "/t/v (keep all)"},
        {"versionsfolder='/t/v',keepversions='many'", "/t/v (keep ?)"},
    };
    CreateDatabase();
    for (const auto& [values, shown] : cases) {
        SCOPED_TRACE(values);
        // Without a where clause this changes the sample row, the only one. Each case sets both
        // columns, so nothing is left over from the case before.
        ASSERT_TRUE(RunDirect(data.Path() + "/database.mdb", "update tasktab set " + values));
        ProgramResult r = Run({"--list"});
        ASSERT_EQ(r.status, 0) << r.err;
        // The tab in front and the line feed behind pin the whole last field, so "/t/v (keep 10)"
        // cannot match as part of a longer value.
        EXPECT_TRUE(Contains(r.out, "\t禁用\t" + shown + "\n")) << r.out;
    }
}

// A damaged row must never run: it could mirror the wrong way with deletions. A stored value
// without a 32-bit reading (a text, a number beyond 32 bits, a fraction) is damaged too, never
// taken as the default direction or thread count.
TEST_F(CliTask, AStoredTaskWithADamagedDirectionOrThreadCountIsRefused) {
    BuildTree(temp.Path("one"), {File("a.txt", "a")});
    BuildTree(temp.Path("two"), {File("b.txt", "b")});
    // If this task ran, it would copy a.txt into "two" and delete b.txt there; run the wrong way,
    // it would delete a.txt from "one".
    int id = StoreTask("damaged", temp.Path("one"), temp.Path("two"), MODE_1_TO_2,
                       CMP_SIZE | OPT_DELETE_SURPLUS);
    struct Case {
        const char* column;
        const char* value;  // as SQL writes it
        const char* told;
    };
    // The expected texts stop partway through the message, as Contains needs only a part of it.
    const char* const unreadableDirection =
        "has an unreadable direction (no 32-bit whole number), which is neither 0";
    const char* const unreadableThreads =
        "has an unreadable thread count (no 32-bit whole number), outside 0 to 9";
    // Several values would look valid if merely cut down: 4294967297 is 2^32 + 1 and keeps 1 in
    // its low 32 bits, 4294967296 keeps 0, 0.4 truncates to 0 and 3.5 to 3. 2.5e9 is whole but
    // above the signed 32-bit maximum of 2147483647.
    const Case cases[] = {
        {"syncmode", "2", "has the direction 2, which is neither 0"},
        {"syncmode", "-1", "has the direction -1, which is neither 0"},
        {"syncmode", "4294967297", unreadableDirection},
        {"syncmode", "4294967296", unreadableDirection},
        {"syncmode", "2.5e9", unreadableDirection},
        {"syncmode", "0.4", unreadableDirection},
        {"syncmode", "'one to two'", unreadableDirection},
        {"syncmode", "x'00'", unreadableDirection},
        {"threadcount", "10", "has the thread count 10, outside 0 to 9"},
        {"threadcount", "-1", "has the thread count -1, outside 0 to 9"},
        {"threadcount", "4294967297", unreadableThreads},
        {"threadcount", "2.5e9", unreadableThreads},
        {"threadcount", "3.5", unreadableThreads},
        {"threadcount", "'four'", unreadableThreads},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + "=" + c.value);
        // The first update restores both columns, so each case has exactly one damaged value and
        // the message can only be about that one.
        ASSERT_TRUE(RunDirect(data.Path() + "/database.mdb",
                              "update tasktab set syncmode=0,threadcount=3; update tasktab set " +
                                  std::string(c.column) + "=" + c.value +
                                  " where id=" + std::to_string(id)));
        ProgramResult r = Run({"--task", "damaged", "-q"});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(Contains(r.err, "twinfold-sync: task 'damaged' " + std::string(c.told)))
            << r.err;
        // Together these three checks show that the task ran in neither direction.
        EXPECT_EQ(ReadFileText(temp.Path("two/b.txt")), "b");
        EXPECT_FALSE(PathExists(temp.Path("two/a.txt")));
        EXPECT_EQ(ReadFileText(temp.Path("one/a.txt")), "a");
    }
}

TEST_F(CliTask, RunsAStoredTaskInItsDirectionWithItsOptionsAndLogNames) {
    // Folder2 is the source (direction 2 -> 1); *.tmp files are filtered out; surplus deleted.
    BuildTree(temp.Path("two"), {File("keep.txt", "new"), File("skip.TMP", "t")});
    BuildTree(temp.Path("one"), {File("surplus.txt", "x")});
    // The apostrophes would end an SQL text early if the name were put into a query unescaped,
    // both when storing and when looking it up.
    int id = StoreTask("Backup 'Q'", temp.Path("one"), temp.Path("two"), MODE_2_TO_1,
                       CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS, "*.tmp");
    ProgramResult r = Run({"--task", "Backup 'Q'", "-q", "--details"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(ReadFileText(temp.Path("one/keep.txt")), "new");
    // The filter is written in lower case and the file name in upper case, so matching has to
    // ignore case.
    EXPECT_FALSE(PathExists(temp.Path("one/skip.TMP")));
    EXPECT_FALSE(PathExists(temp.Path("one/surplus.txt")));
    EXPECT_TRUE(Contains(r.out, "执行操作:同步文件,  成功")) << "--details shows successes";

    // The log name is the task name in lower case, an underscore and the id, with "diff.log" or
    // "sync.log" joined on directly: id 2 gives "backup 'q'_2diff.log".
    std::string base = data.Path() + "/log/backup 'q'_" + std::to_string(id);
    EXPECT_TRUE(Contains(ReadFileText(base + "diff.log"), "开始分析...."));
    EXPECT_TRUE(Contains(ReadFileText(base + "sync.log"), "开始启动文件同步....."));
}

TEST_F(CliTask, UnknownOrAmbiguousNamesAreUsageErrors) {
    // Names need not be unique in the database, but --task selects by name, so two equal names
    // leave it no single task to run.
    StoreTask("twin", temp.Path("a"), temp.Path("b"), MODE_1_TO_2, CMP_SIZE);
    StoreTask("twin", temp.Path("c"), temp.Path("d"), MODE_1_TO_2, CMP_SIZE);
    ProgramResult unknown = Run({"--task", "nobody"});
    EXPECT_EQ(unknown.status, 2);
    EXPECT_TRUE(Contains(unknown.err, "no stored task is named 'nobody'")) << unknown.err;
    ProgramResult twice = Run({"--task", "twin"});
    EXPECT_EQ(twice.status, 2);
    EXPECT_TRUE(Contains(twice.err, "2 stored tasks are named 'twin'")) << twice.err;
    EXPECT_FALSE(PathExists(temp.Path("b"))) << "nothing ran";
}

TEST_F(CliTask, ADatabaseThatCannotBeOpenedIsLeftAloneAndToldByItsReason) {
    std::string path = data.Path() + "/database.mdb";
    struct Case {
        const char* name;
        std::function<void()> make;
        std::vector<std::string> told;  // pieces of standard error
        // Whether the message tells the user to delete the file. That is right only for a file
        // that holds no tasks, not for one that is busy or newer.
        bool deleteAdvised;
        bool locked = false;  // held by another program meanwhile
    };
    const Case cases[] = {
        {"not a database",
         [&] { WriteFileText(path, "not a database"); },
         {"file is not a database", DATABASE_OPEN_FAILED_TEXT},
         true},
        {"an empty file",
         [&] { WriteFileText(path, ""); },
         {"the database file is empty", DATABASE_OPEN_FAILED_TEXT},
         true},
        // Busy past the time limit (the runner waits 5 s): in use, try again later.
        {"in use", [&] { CreateDatabase(); }, {DATABASE_IN_USE_TEXT, path}, false, true},
        // Its tasks may hold settings this program does not know: refused, never changed.
        {"a later version",
         [&] {
             CreateDatabase();
             // The two literals join into one string of two statements. The added column makes the
             // table differ from the one this program creates.
             ASSERT_TRUE(RunDirect(path,
                                   "alter table tasktab add column laterfield text;"
                                   "update VersionInfotab set VersionNum=1008"));
         },
         {DATABASE_NEWER_TEXT, path},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the file of the previous case, since CreateDatabase needs to start from nothing.
        // In the first case there may be no file, so the result is ignored.
        std::remove(path.c_str());
        c.make();
        std::string before = ReadFileText(path);
        // Optional, so that only the "in use" case takes a lock and it can be released before the
        // file is compared.
        std::optional<DatabaseLock> lock;
        if (c.locked) {
            lock.emplace(path, "begin exclusive");
            ASSERT_TRUE(lock->Held());
        }
        ProgramResult r = Run({"--list"});
        lock.reset();
        EXPECT_EQ(r.status, 2);
        // Not even the header line may appear when the database cannot be opened.
        EXPECT_EQ(r.out, "");
        for (const std::string& piece : c.told) EXPECT_TRUE(Contains(r.err, piece)) << r.err;
        // Compares two booleans, so advice to delete that appears where it must not fails as well.
        EXPECT_EQ(Contains(r.err, "请删除"), c.deleteAdvised) << r.err;
        EXPECT_EQ(ReadFileText(path), before);
    }
}

// A slash taken literally would point into a folder "photos" below the log folder; it becomes an
// underscore in the file name instead.
TEST_F(CliTask, ATaskNameWithASlashGetsItsLogFiles) {
    BuildTree(temp.Path("src"), {File("a.txt", "a")});
    int id = StoreTask("photos/2024", temp.Path("src"), temp.Path("dst"), MODE_1_TO_2, CMP_SIZE);
    ProgramResult r = Run({"--task", "photos/2024", "-q"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string base = data.Path() + "/log/photos_2024_" + std::to_string(id);
    EXPECT_TRUE(Contains(ReadFileText(base + "diff.log"), "开始分析...."));
    EXPECT_TRUE(Contains(ReadFileText(base + "sync.log"), "开始启动文件同步....."));
}

}  // namespace
