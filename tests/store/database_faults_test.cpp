// The task database under faults: a creation killed or failing halfway, an upgrade whose second
// column cannot be added, a database held by another process, one that may only be read, and
// why each connection failed.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "store/ado_control.h"
#include "store/schema_steps.h"
#include "store/task_table.h"
#include "tasks/task_store.h"
#include "tests/store/store_test_support.h"
#include "tests/support/as_other_user.h"
#include "tests/support/database_lock.h"
#include "tests/support/temp_data_folder.h"

namespace {

using Texts = std::vector<std::string>;

// Provokes failures while the task database is created, upgraded or opened, then checks what is
// left on disk and which reason is reported. Creation and upgrade faults come from a statement
// hook, which sees a statement's exact text and answers 0 or an SQLite error code, kills the
// process or lets another one in. Open faults come from a lock on the file or from file modes met
// as a different user. Results are read with QueryDirect and Snapshot, which do not go through
// CADOControl. The blank before "insert" belongs to the statement, because hooks compare the whole
// text.
constexpr const char* LAST_CREATION_STATEMENT =
    " insert into VersionInfotab(VersionNum) values(1007)";

class DatabaseFaultTest : public ::testing::Test {
protected:
    // The temporary files of creations in the data folder.
    Texts Leftovers() {
        // Matching the middle of the name finds leftovers of whichever process made them.
        // Directory order is unspecified, so comparing the result with a list works only while at
        // most one name is expected.
        Texts names;
        for (const auto& entry : std::filesystem::directory_iterator(data.Path())) {
            std::string name = entry.path().filename().string();
            if (name.find(".creating-") != std::string::npos) names.push_back(name);
        }
        return names;
    }
    // Replaces whatever is at the path with a database of the ten-column first schema, one task
    // and the given version number. The ASSERT inside returns from this helper only; the calling
    // test goes on after a failure here.
    void MakeOldDatabase(int version) {
        std::remove(path.c_str());
        ASSERT_TRUE(RunDirect(
            path,
            "create table tasktab(id integer primary key autoincrement,taskname text,folder1 "
            "text,folder2 text,syncmode int,syncoption int,filefilter text,folderfilter text,"
            "threadcount int,active int);"
            "insert into tasktab(taskname,folder1,folder2,syncmode,syncoption,threadcount,active) "
            "values('old','/a','/b',1,8,2,1);"
            "create table VersionInfotab(VersionNum int);"
            "insert into VersionInfotab values(" +
                std::to_string(version) + ");"));
    }
    // The columns after the ten of the first schema.
    Texts AddedColumns() {
        // SQLite appends added columns at the end, so everything past the tenth came from an
        // upgrade: a table of 15 columns yields the last five. The min keeps the start iterator
        // inside the vector when the table is absent and the query gives no rows.
        Texts columns = QueryDirect(path, "select name from pragma_table_info('tasktab')");
        return Texts(columns.begin() + std::min<size_t>(columns.size(), 10), columns.end());
    }

    // Must be declared before path, whose initializer calls data.Path().
    TempDataFolder data;
    std::string path = data.Path() + "/database.mdb";
    ScriptedMessageBoxes boxes;
};

TEST_F(DatabaseFaultTest, ACreationKilledHalfwayLeavesNoDatabaseAndTheNextStartCreatesOne) {
    // The creation runs in a process of its own because SIGKILL cannot be caught: no destructor or
    // cleanup code gets a chance to remove the half-made file.
    pid_t child = fork();
    if (child == 0) {
        CADOControl database;
        database.SetStatementHook([](const std::string& statement) {
            if (statement == LAST_CREATION_STATEMENT) raise(SIGKILL);
            return 0;
        });
        OpenTaskDatabase(database);
        // Reached only if the kill did not happen. _exit skips the exit handlers copied from the
        // test process, and the normal exit then fails the WIFSIGNALED check below.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(Snapshot(path), "missing");
    // The temporary name ends in the id of the creating process. With the real path still missing,
    // this shows that the tables are built under the temporary name first.
    EXPECT_EQ(Leftovers(), Texts{"database.mdb.creating-" + std::to_string(child)});

    CADOControl database;
    ASSERT_TRUE(OpenTaskDatabase(database));
    EXPECT_EQ(QueryDirect(path, "select VersionNum from VersionInfotab"), Texts{"1007"});
    EXPECT_EQ(QueryDirect(path, "select taskname from tasktab"), Texts{"测试任务"});
    EXPECT_EQ(Leftovers(), Texts{}) << "the dead creation's file is cleared away";
}

TEST_F(DatabaseFaultTest, ACreationWhoseStatementFailsLeavesNothingBehind) {
    {
        // The block destroys this object before the folder is inspected, so whatever its
        // destructor does is over by then.
        CADOControl database;
        database.SetStatementHook([](const std::string& statement) {
            // Failing the last statement is the hardest case for the cleanup: the tables and the
            // sample task have already been through.
            return statement == LAST_CREATION_STATEMENT ? SQLITE_FULL : 0;
        });
        EXPECT_FALSE(OpenTaskDatabase(database));
        EXPECT_EQ(g_pDatabase, nullptr);
        EXPECT_EQ(database.LastConnectionFailure(), ConnectionFailure::CANNOT_OPEN);
    }
    EXPECT_EQ(Snapshot(path), "missing");
    EXPECT_EQ(Leftovers(), Texts{});
    // The hook supplied just the code SQLITE_FULL; the wording is SQLite's standard text for that
    // code, expected in both fields of the record.
    EXPECT_EQ(RecordContents().back(),
              "AdoError=CreateAccessDB nDescription=database or disk is full nErrorMessage="
              "database or disk is full");
    // A second attempt without the hook shows that the failed one left nothing that blocks a new
    // creation.
    CADOControl database;
    EXPECT_TRUE(OpenTaskDatabase(database));
}

// Two programs started at once on a fresh machine: the first complete database wins, the other
// creation is dropped and the database there is used.
TEST_F(DatabaseFaultTest, ACreationThatLosesTheRaceUsesTheWinnersDatabase) {
    CADOControl database;
    // The hook pauses this creation at its last statement, when its own file is nearly complete,
    // and lets a whole second creation finish in between. That makes the order of the race certain
    // instead of a matter of timing.
    database.SetStatementHook([&](const std::string& statement) {
        if (statement != LAST_CREATION_STATEMENT) return 0;
        pid_t other = fork();  // the other program, which finishes first
        if (other == 0) {
            // This object hides the outer one and is given no hook, so the child creates its
            // database without forking again.
            CADOControl database;
            _exit(OpenTaskDatabase(database) ? 0 : 1);
        }
        // Starting from 1 makes the check below fail as well when waitpid itself fails and leaves
        // status untouched.
        int status = 1;
        waitpid(other, &status, 0);
        EXPECT_EQ(status, 0);
        // Both creations write the same sample task, so the name is changed to tell afterwards
        // whose database survived.
        EXPECT_TRUE(RunDirect(path, "update tasktab set taskname='winner'"));
        return 0;
    });
    ASSERT_TRUE(OpenTaskDatabase(database));
    EXPECT_EQ(QueryDirect(path, "select taskname from tasktab"), Texts{"winner"});
    EXPECT_EQ(Leftovers(), Texts{});
    // Two records follow this one, the successful connection and the reading of the version, hence
    // the third from the end. With fewer than three records the index wraps around and at()
    // throws.
    EXPECT_EQ(RecordContents().at(RecordContents().size() - 3),
              "数据库已由其他程序创建,连接串:" + TaskConnectionString(path));
}

// Every pending step is one transaction: a failure in the first step's second column, or in the
// last step's last column, leaves the database at its version without any new column.
TEST_F(DatabaseFaultTest, AnUpgradeWhoseSecondColumnFailsChangesNothingAndIsDoneNextTime) {
    struct Case {
        int version;
        // Refers into steps, which therefore has to outlive cases.
        const std::string& failing;  // the statement that fails
    };
    const std::vector<SchemaStep>& steps = TaskSchemaSteps();
    ASSERT_EQ(steps.size(), 2u);
    std::vector<Case> cases;
    // Versions 1001 to 1005 need both steps, so each is tried with a failure in either one; 1006
    // needs just the second. That makes 5 * 2 + 1 = 11 cases.
    for (int version = 1001; version <= 1005; ++version) {
        cases.push_back({version, steps[0].statements[1]});
        cases.push_back({version, steps[1].statements[1]});
    }
    cases.push_back({1006, steps[1].statements[1]});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.failing);
        MakeOldDatabase(c.version);
        // Version 1006 already has the three columns of the first step. They must be there before
        // the upgrade and must survive its failure, so columnsBefore holds three names here and
        // none in the other cases.
        if (c.version == 1006) {
            ASSERT_TRUE(RunDirect(path,
                                  "alter table tasktab add column timertype INT;"
                                  "alter table tasktab add column timershow INT;"
                                  "alter table tasktab add column timerdate DATE;"));
        }
        const Texts columnsBefore = AddedColumns();
        {
            CADOControl database;
            database.SetStatementHook([&](const std::string& statement) {
                return statement == c.failing ? SQLITE_BUSY : 0;
            });
            ASSERT_TRUE(OpenTaskDatabase(database));  // the tasks can still be read
        }
        EXPECT_EQ(QueryDirect(path, "select VersionNum from VersionInfotab"),
                  Texts{std::to_string(c.version)});
        EXPECT_EQ(AddedColumns(), columnsBefore)
            << "the earlier columns went with the failed upgrade";

        // No hook this time: the steps that were undone have to run again from the unchanged
        // version number.
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
        EXPECT_EQ(QueryDirect(path, "select VersionNum from VersionInfotab"), Texts{"1007"});
        EXPECT_EQ(AddedColumns(),
                  (Texts{"timertype", "timershow", "timerdate", "versionsfolder", "keepversions"}));
        SyncTask task;
        int active = 0;
        ASSERT_TRUE(LoadTask(1, task, active));
        EXPECT_EQ(task.TaskName, "old");
        EXPECT_EQ(task.threadcount, 2);
        EXPECT_EQ(task.versionsFolder, "");  // the new columns are null: no versions kept
        EXPECT_EQ(task.keepVersions, DEFAULT_KEEP_VERSIONS);
        task.timertype = TIMER_INTERVAL;
        // A quarter of a day is 6:00:00, exact as a double and in whole seconds, so the loaded
        // value can be compared for equality.
        task.timerdate = 0.25;
        task.versionsFolder = "/b/.twinfold-versions";
        task.keepVersions = 3;
        ASSERT_TRUE(SaveTask(task, 1));
        SyncTask saved;
        ASSERT_TRUE(LoadTask(1, saved, active));
        EXPECT_EQ(saved.timertype, TIMER_INTERVAL);
        EXPECT_EQ(saved.timerdate, 0.25);
        EXPECT_EQ(saved.versionsFolder, "/b/.twinfold-versions");
        EXPECT_EQ(saved.keepVersions, 3);
    }
}

TEST_F(DatabaseFaultTest, ADatabaseHeldByAnotherProcessIsInUseNeverDamaged) {
    {
        // Creates a sound database and closes it, so that the lock is the one thing that can make
        // the connections below fail.
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
    }
    struct Case {
        const char* begin;
        DatabaseUse use;
        bool connects;
    };
    // An immediate transaction keeps out other writers but lets readers in, while an exclusive one
    // keeps out both. That is why the same reader connects in the second case and is refused in
    // the third.
    const Case cases[] = {
        {"begin immediate", DatabaseUse::WRITER, false},  // a writer would wait at every save
        {"begin immediate", DatabaseUse::READER, true},   // reading is not in the way
        {"begin exclusive", DatabaseUse::READER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.begin) + (c.use == DatabaseUse::WRITER ? " writer" : " reader"));
        std::string before = Snapshot(path);
        DatabaseLock lock(path, c.begin);
        ASSERT_TRUE(lock.Held());
        CADOControl database(c.use);
        // A refused connection waits this long for the lock to go, so a short wait keeps the test
        // quick.
        database.SetBusyTimeout(50);
        EXPECT_EQ(database.TestDatabase(TaskConnectionString(path)), c.connects);
        EXPECT_EQ(database.LastConnectionFailure(),
                  c.connects ? ConnectionFailure::NONE : ConnectionFailure::IN_USE);
        EXPECT_EQ(Snapshot(path), before);
    }
    // The user may act on this text, so it has to advise trying again later.
    std::string inUse = DatabaseOpenFailedText(ConnectionFailure::IN_USE);
    EXPECT_NE(inUse.find("稍后再试"), std::string::npos);
    EXPECT_EQ(inUse.find("删除"), std::string::npos) << "a database in use is never to be deleted";
}

TEST_F(DatabaseFaultTest, ADatabaseThatCanOnlyBeReadFailsForAWriterAtOnce) {
    {
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
    }
    // Lets the other user enter the folder and reach the file, but not create anything beside it.
    ASSERT_EQ(chmod(data.Path().c_str(), 0755), 0);
    struct Case {
        const char* name;
        mode_t fileMode;  // the folder is the root-owned 0755 one
    };
    // 0644: the file itself refuses writes; 0666: only the folder does (no journal can be made).
    for (const Case c : {Case{"read-only file", 0644}, Case{"read-only folder", 0666}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(path.c_str(), c.fileMode), 0);
        std::string before = Snapshot(path);
        // The checks run in a child, so they report through its exit code: 1 to 6 name the check
        // that failed and 0 means all held.
        ChildOutcome outcome = RunAsOtherUser([&] {
            ScriptedMessageBoxes childBoxes;
            CADOControl writer;
            if (writer.TestDatabase(TaskConnectionString(path))) return 1;
            if (writer.LastConnectionFailure() != ConnectionFailure::READ_ONLY) return 2;
            if (childBoxes.shown.size() != 1) return 3;
            // Opens the same file under the same modes, which shows that the refusal above depends
            // on the wish to write and not on the file's content.
            CADOControl reader(DatabaseUse::READER);
            int version = 0;
            if (!reader.TestDatabase(TaskConnectionString(path))) return 4;
            if (!reader.ReadValue(0, SELECT_VERSION_QUERY, 1, VERSION_FORMAT, &version)) return 5;
            return version == TASK_SCHEMA_VERSION ? 0 : 6;
        });
        // Skipping returns from the whole test, so a remaining case is not tried either.
        if (outcome.skipped) GTEST_SKIP() << outcome.reason;
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(Snapshot(path), before);
    }
}

}  // namespace
