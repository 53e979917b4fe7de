// The task database at start-up: first creation with the sample task, the schema upgrade, and
// databases that cannot be opened, which are never replaced.

#include "store/task_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>

#include "store/ado_control.h"
#include "store/sample_folders.h"
#include "store/schema_steps.h"
#include "store/sql_script.h"
#include "tests/store/store_test_support.h"
#include "tests/support/as_other_user.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

using Texts = std::vector<std::string>;

// Follows OpenTaskDatabase through what it can find at start-up: no file, an older schema, a later
// one, or something that cannot be opened. Each fixture test has its own data folder and compares
// the file itself, read directly through SQLite or as a snapshot, with the log records, which show
// what ran and in which order. g_pDatabase is expected to point at the database after a successful
// opening and to be null after a refusal or once the object is gone. The chain of upgrade steps is
// also tested by itself, without a file.
class TaskTableTest : public ::testing::Test {
protected:
    TempDataFolder data;
    // The order of these members matters: path is built from data, and shown from path.
    std::string path = data.Path() + "/database.mdb";
    std::string shown = "Provider=SQLite;Data Source=" + path + ";";
    ScriptedMessageBoxes boxes;
};

TEST_F(TaskTableTest, FirstStartCreatesTheDatabaseWithTheSampleTask) {
    {
        CADOControl database;
        ASSERT_EQ(TaskDatabasePath(), path);
        ASSERT_TRUE(OpenTaskDatabase(database));
        EXPECT_EQ(g_pDatabase, &database);
        EXPECT_TRUE(boxes.shown.empty());
    }
    EXPECT_EQ(g_pDatabase, nullptr);  // not left pointing at a destroyed object

    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The file is for its owner alone, whatever the permissions of the folder around it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The name filter drops sqlite_sequence, the table SQLite adds by itself for autoincrement.
    EXPECT_EQ(QueryDirect(path,
                          "select name from sqlite_master where type='table' and name not "
                          "like 'sqlite%' order by name"),
              (Texts{"VersionInfotab", "tasktab"}));
    EXPECT_EQ(QueryDirect(path, "select VersionNum from VersionInfotab"), Texts{"1007"});
    // In SQL, joining with a null gives null, so a single unset column would turn the whole row
    // into "NULL". The empty versionsfolder shows as the two bars before the final 10. The filters
    // contain bars of their own.
    EXPECT_EQ(QueryDirect(path,
                          "select id||'|'||taskname||'|'||folder1||'|'||folder2||'|'||"
                          "syncmode||'|'||syncoption||'|'||filefilter||'|'||folderfilter||"
                          "'|'||threadcount||'|'||active||'|'||timertype||'|'||timershow||"
                          "'|'||timerdate||'|'||versionsfolder||'|'||keepversions from tasktab"),
              Texts{"1|测试任务|" + data.Path() + "/Test1|" + data.Path() +
                    "/Test1-copy|0|12|测试文件.txt|*.txt|*测试?.*|"
                    "测试文件夹1|测试文件夹2|*文件夹?|0|1|0|0|00:00:00||10"});

    Texts statements = SplitScript(TaskCreationScript());
    ASSERT_EQ(statements.size(), 4u);
    EXPECT_EQ(statements[0].rfind("create table tasktab(id integer primary key autoincrement,", 0),
              0u);
    EXPECT_EQ(statements[3], " insert into VersionInfotab(VersionNum) values(1007)");
    // Builds the complete log of a first start: created, connected, the four statements, then a
    // second connection and the reading of the version. Since the whole list is compared, an extra
    // statement or a changed order fails too.
    Texts expected = {"创建数据库成功,连接串:" + shown, "连接数据库成功,连接串:" + shown};
    for (const std::string& statement : statements) expected.push_back("执行SQL语句:" + statement);
    // Two records precede the statements, so index 3 is statements[1], the insert of the sample
    // task. Its folders are logged as parameters, apart from the SQL text.
    expected[3] += " 参数params=('" + data.Path() + "/Test1','" + data.Path() + "/Test1-copy')";
    expected.push_back("连接数据库成功,连接串=" + shown);
    expected.push_back(
        "函数=ReadValue,参数l=0,参数sqlstr=select * from VersionInfotab,options=1,"
        "参数format=VersionNum=%d");
    EXPECT_EQ(RecordContents(), expected);
}

// A first start gives the sample task something to show: its source folder with one example
// file (not hidden by the sample's filters) and an empty target. Folders left by an earlier
// database keep what they hold, and an existing database makes no folders.
TEST_F(TaskTableTest, FirstStartMakesTheSampleFoldersWithAnExampleFile) {
    const std::string source = data.Path() + "/Test1";
    const std::string target = data.Path() + "/Test1-copy";
    // The listing gives sizes in bytes, which is also what strlen counts in the example's text.
    const std::string example =
        std::string("f 示例文件.md size=") + std::to_string(std::strlen(SAMPLE_FILE_TEXT)) + "\n";
    struct Case {
        const char* name;
        std::function<void()> before;
        std::string sourceListing;
        bool targetMade;
    };
    // The third case creates the database first and then deletes the folders, so that opening it
    // again would reveal a program that makes them anew.
    const Case cases[] = {
        {"fresh", [] {}, example, true},
        {"folders left by an earlier database",
         [&] { BuildTree(source, {File("mine.txt", "mine")}); }, "f mine.txt size=4\n", true},
        {"database there",
         [&] {
             CADOControl earlier;
             ASSERT_TRUE(OpenTaskDatabase(earlier));
             ASSERT_TRUE(RemoveTreeForced(source));
             ASSERT_TRUE(RemoveTreeForced(target));
         },
         "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case has to begin like a first start, so the database and both folders of the case
        // before are removed.
        std::remove(path.c_str());
        RemoveTreeForced(source);
        RemoveTreeForced(target);
        c.before();
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
        std::string listing;
        for (const ListedItem& item : ListTreeItems(source)) {
            listing += std::string(1, item.type) + " " + item.path +
                       " size=" + std::to_string(item.size) + "\n";
        }
        EXPECT_EQ(listing, c.sourceListing);
        // An empty listing could mean an empty folder or none at all. Here an empty expected
        // listing means that the source folder must not exist.
        EXPECT_EQ(PathExists(source), !c.sourceListing.empty());
        EXPECT_EQ(PathExists(target), c.targetMade);
        if (c.targetMade) {
            // The target must stay empty: the example file is not copied into it at creation.
            EXPECT_EQ(DescribeTree(target), "");
        }
        if (c.sourceListing == example) {
            EXPECT_EQ(ReadFileText(source + "/" + SAMPLE_FILE_NAME), SAMPLE_FILE_TEXT);
        }
    }
}

// The sample task's folders lie below the data folder, so its quotes reach the insert too.
TEST_F(TaskTableTest, ADataFolderWithSemicolonsAndQuotesWorks) {
    // The semicolon and the double quotes try the connection string, and the apostrophe tries the
    // insert of the sample task's folders.
    std::string folder = data.Path() + "/a;b \"c\" O'Neil";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    // The fixture's path still names the old folder, so the check below builds its own from
    // folder.
    setenv("TWINFOLD_DATA_DIR", folder.c_str(), 1);  // restored by TempDataFolder
    CADOControl database;
    EXPECT_TRUE(OpenTaskDatabase(database));
    EXPECT_EQ(QueryDirect(folder + "/database.mdb", "select folder1||'|'||folder2 from tasktab"),
              Texts{folder + "/Test1|" + folder + "/Test1-copy"});
}

// Versions 1001..1006 take the steps they lack, all in one transaction; others none.
TEST_F(TaskTableTest, OnlyVersions1001To1006AreUpgraded) {
    // No version row is inserted here; each case adds its own number.
    const char* oldSchema =
        "create table tasktab(id integer primary key autoincrement,taskname text,folder1 text,"
        "folder2 text,syncmode int,syncoption int,filefilter text,folderfilter text,threadcount "
        "int,active int);"
        "insert into tasktab(taskname,folder1,folder2,syncmode,syncoption,active) "
        "values('old','/a','/b',1,8,1);"
        "create table VersionInfotab(VersionNum int);";
    const char* timerColumns =
        "alter table tasktab add column timertype INT;"
        "alter table tasktab add column timershow INT;"
        "alter table tasktab add column timerdate DATE;";
    const Texts timer = {"timertype", "timershow", "timerdate"};
    const Texts all = {"timertype", "timershow", "timerdate", "versionsfolder", "keepversions"};
    struct Case {
        int version;
        int alters;  // statements of the upgrade
        Texts columns;
    };
    // Version 1003 lacks both steps, 3 + 2 = 5 columns, and 1006 just the last two. The 1007
    // database is built without the two newest columns on purpose: that it gets none shows that
    // the version number decides, not the columns found.
    const Case cases[] = {
        {1003, 5, all},
        {1006, 2, all},
        {1000, 0, {}},
        {1007, 0, timer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        std::remove(path.c_str());
        ASSERT_TRUE(RunDirect(
            path, std::string(oldSchema) + (c.version >= 1006 ? timerColumns : "") +
                      "insert into VersionInfotab values(" + std::to_string(c.version) + ");"));
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
        EXPECT_EQ(QueryDirect(path, "select VersionNum from VersionInfotab"),
                  Texts{c.alters > 0 ? "1007" : std::to_string(c.version)});
        Texts columns = QueryDirect(path, "select name from pragma_table_info('tasktab')");
        Texts added(columns.begin() + std::min<size_t>(columns.size(), 10), columns.end());
        EXPECT_EQ(added, c.columns);
        // The old task must survive the upgrade: "old", "/a", "/b", then syncmode 1, syncoption 8
        // and active 1. threadcount is left out because it is null here and would make the whole
        // text null.
        EXPECT_EQ(QueryDirect(path,
                              "select taskname||folder1||folder2||syncmode||syncoption||"
                              "active from tasktab"),
                  Texts{"old/a/b181"});
        // The totals are compared with this case alone, so the log must no longer hold records of
        // the case before.
        int alters = 0;
        int transactions = 0;
        for (const std::string& content : RecordContents()) {
            // The comparison adds 1 for a match and 0 otherwise.
            alters += content.find("alter table") != std::string::npos;
            transactions += content.find("sqlstr=begin immediate ") != std::string::npos;
            EXPECT_EQ(content.find("AdoError"), std::string::npos) << content;
        }
        EXPECT_EQ(alters, c.alters);
        // One transaction is expected even for 1003, which takes two steps.
        EXPECT_EQ(transactions, c.alters > 0 ? 1 : 0);
    }
}

// A database of a later version holds settings this program does not know (its tasks would run
// without them): it is refused with its own message, for the desktop program and the headless
// runner alike, and left exactly as it was.
TEST_F(TaskTableTest, ADatabaseOfALaterVersionIsRefusedAndLeftUnchanged) {
    // 1008 is one above the version this program creates, and laterfield stands for a setting it
    // does not know.
    ASSERT_TRUE(RunDirect(
        path,
        "create table tasktab(id integer primary key autoincrement,taskname text,folder1 text,"
        "folder2 text,syncmode int,syncoption int,filefilter text,folderfilter text,threadcount "
        "int,active int,timertype int,timershow int,timerdate date,versionsfolder text,"
        "keepversions int,laterfield text);"
        "insert into tasktab(taskname,folder1,folder2,laterfield) values('later','/a','/b','x');"
        "create table VersionInfotab(VersionNum int);"
        "insert into VersionInfotab values(1008);"));
    // Taken once before both attempts, so the second is also held to the state before the first.
    const std::string before = Snapshot(path);
    for (DatabaseUse use : {DatabaseUse::WRITER, DatabaseUse::READER}) {
        SCOPED_TRACE(use == DatabaseUse::WRITER ? "writer" : "reader");
        CADOControl database(use);
        EXPECT_FALSE(OpenTaskDatabase(database));
        EXPECT_EQ(g_pDatabase, nullptr);
        // The version can be read only after connecting, so a refusal has to close the connection
        // again.
        EXPECT_FALSE(database.IsConnected());
        EXPECT_EQ(database.LastConnectionFailure(), ConnectionFailure::NEWER_DATABASE);
        EXPECT_TRUE(boxes.shown.empty());  // the caller tells it, by the failure's text
        EXPECT_EQ(Snapshot(path), before);
    }
    const std::string text = DatabaseOpenFailedText(ConnectionFailure::NEWER_DATABASE);
    EXPECT_EQ(text, DATABASE_NEWER_TEXT);
    EXPECT_NE(text.find("更新版本"), std::string::npos);
    // The text has to tell both the schema version this program handles and the program's own
    // version.
    EXPECT_NE(text.find(std::to_string(TASK_SCHEMA_VERSION)), std::string::npos);
    EXPECT_NE(text.find(TWINFOLD_VERSION), std::string::npos);
    EXPECT_EQ(text.find("删除"), std::string::npos) << "a newer database is never to be deleted";
    // A statement that ran and was rolled back would not show in the snapshot, but it would show
    // in the log.
    for (const std::string& content : RecordContents()) {
        EXPECT_EQ(content.find("alter table"), std::string::npos) << content;
        EXPECT_EQ(content.find("update "), std::string::npos) << content;
    }
}

// The steps chain: a database takes every step from its version on, each with its version's
// update, in order; a version no step takes gets nothing.
TEST(SchemaSteps, ADatabaseTakesEveryStepFromItsVersionOn) {
    // Made-up steps keep this test independent of the real schema.
    const std::vector<SchemaStep> steps = {
        {1001, 1006, {"alter a"}},
        {1006, 1007, {"alter b", "alter c"}},
    };
    const std::string to1006 = "update VersionInfotab set VersionNum=1006";
    const std::string to1007 = "update VersionInfotab set VersionNum=1007";
    // A step applies from its first version up to, but not including, its last. So 1003 falls into
    // 1001 to 1006, continues as 1006 and ends at 1007, while 1006 starts with the second step.
    // 1000 and 0 lie before the chain, 1007 and 1008 past its end.
    const std::pair<int, Texts> cases[] = {
        {1003, {"alter a", to1006, "alter b", "alter c", to1007}},
        {1005, {"alter a", to1006, "alter b", "alter c", to1007}},
        {1006, {"alter b", "alter c", to1007}},
        {1007, {}},
        {1008, {}},
        {1000, {}},
        {0, {}},
    };
    for (const auto& [version, statements] : cases) {
        EXPECT_EQ(UpgradeStatements(version, steps), statements) << version;
    }
    const std::vector<SchemaStep>& ours = TaskSchemaSteps();
    ASSERT_FALSE(ours.empty());
    // The real chain must end at the current version, or an upgraded database would stay behind a
    // newly created one.
    EXPECT_EQ(ours.back().to, TASK_SCHEMA_VERSION);
}

TEST_F(TaskTableTest, ADatabaseThatCannotBeOpenedIsNeverReplaced) {
    struct Case {
        const char* name;
        std::function<void()> make;
        ConnectionFailure failure;
    };
    std::string elsewhere = data.Path() + "/elsewhere.mdb";
    // SQLite itself accepts an empty file as an empty database, so that case needs a check of its
    // own. Opening the dangling link with permission to create would make a new file at the link's
    // target.
    const Case cases[] = {
        {"not a database", [&] { WriteBytes(path, "my own notes, not a database\n"); },
         ConnectionFailure::NOT_A_DATABASE},
        {"an empty file", [&] { WriteBytes(path, ""); }, ConnectionFailure::NOT_A_DATABASE},
        {"a folder", [&] { mkdir(path.c_str(), 0700); }, ConnectionFailure::CANNOT_OPEN},
        {"a dangling link", [&] { ASSERT_EQ(symlink(elsewhere.c_str(), path.c_str()), 0); },
         ConnectionFailure::CANNOT_OPEN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make();
        std::string before = Snapshot(path);
        // The boxes are shared by all cases, so the list is emptied to count the one message of
        // this case.
        boxes.shown.clear();
        {
            CADOControl database;
            EXPECT_FALSE(OpenTaskDatabase(database));
            EXPECT_EQ(g_pDatabase, nullptr);
            EXPECT_EQ(database.LastConnectionFailure(), c.failure);
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].caption, "ADOControl_TestDatabase");
            EXPECT_TRUE(RecordContents().empty());  // nothing created, nothing run
        }
        EXPECT_EQ(Snapshot(path), before);
        // Matters for the link: its target must not have come into being.
        EXPECT_EQ(Snapshot(elsewhere), "missing");
        // Clears the path for the next case. Removing a link deletes the link itself, not what it
        // points to.
        std::remove(path.c_str());
        rmdir(path.c_str());
    }
}

TEST_F(TaskTableTest, ADatabaseWithoutPermissionIsNeverReplaced) {
    {
        // The owner creates the database, which gives it mode 0600 and so shuts out the other
        // user.
        CADOControl database;
        ASSERT_TRUE(OpenTaskDatabase(database));
    }
    // With the folder open to others, it is the file's own mode that causes the refusal.
    ASSERT_EQ(chmod(data.Path().c_str(), 0755), 0);
    std::string before = Snapshot(path);
    ChildOutcome outcome = RunAsOtherUser([] {
        ScriptedMessageBoxes childBoxes;
        CADOControl database;
        bool opened = OpenTaskDatabase(database);
        // The child answers with 0 only if the opening was refused, no global pointer was set and
        // exactly one message appeared.
        return !opened && g_pDatabase == nullptr && childBoxes.shown.size() == 1 ? 0 : 1;
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(Snapshot(path), before);
}

}  // namespace
