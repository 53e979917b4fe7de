// The database access layer against real SQLite files: connecting, reading fields, inserting,
// walking rows, statement and connection failures, reconnecting, creating from a script.

#include "store/ado_control.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "tests/store/store_test_support.h"
#include "tests/support/as_other_user.h"
#include "tests/support/temp_data_folder.h"

namespace {

// Drives CADOControl against SQLite files in a temporary folder and checks a call from up to three
// sides: its result, the records it left in the log, and the file itself, queried directly by
// path. The fixture fills t with two rows before a test starts, so the next generated id is 3. A
// test connects through TestDatabase before running statements, whereas CreateAccessDB opens its
// own connection. Message boxes are captured by the fixture, so a failed connection can be checked
// for what the user would have been told.
const char* const TABLES =
    "create table t(id integer primary key autoincrement, name text, n int, f single, d double, "
    "at date);"
    "create table VersionInfotab(VersionNum int);";

// The members depend on their order: path is built from data, and connection from path. The layer
// comes last, so it is destroyed first, while the message boxes and the log folder still exist.
class AdoControlTest : public ::testing::Test {
protected:
    // The first row stores its date as text with one-digit parts, the second as a number beside
    // nulls, so both forms of a date can be read. The layer is not connected yet while this runs.
    void SetUp() override {
        ASSERT_TRUE(RunDirect(path, std::string(TABLES) +
                                        "insert into t(name,n,f,d,at) values('one',1,1.5,2.25,"
                                        "'2024/2/3 9:05:07');"
                                        "insert into t(name,n,f,d,at) values(null,null,null,null,"
                                        "45325.5);"
                                        "insert into VersionInfotab values(1006);"));
    }

    bool Connect() { return database.TestDatabase(connection); }
    // Gives the newest record, or an empty string when there is none, so a missing record fails
    // the comparison instead of reading past an empty vector.
    std::string LastRecord() {
        std::vector<std::string> contents = RecordContents();
        return contents.empty() ? std::string() : contents.back();
    }

    TempDataFolder data;  // first: the layer's log file goes into it
    std::string path = data.Path() + "/test.db";
    std::string connection = "Provider=SQLite;Data Source=" + path + ";";
    ScriptedMessageBoxes boxes;
    CADOControl database;
};

// A second call on a connected layer is refused quietly: it returns false, shows no box and adds
// no record. Callers cannot use TestDatabase to switch to another database while connected.
TEST_F(AdoControlTest, TestDatabaseConnectsOnlyFromTheEmptyState) {
    ASSERT_TRUE(database.TestDatabase(connection + "Jet OLEDB:Database Password=secret;"));
    EXPECT_TRUE(database.IsConnected());
    EXPECT_FALSE(database.TestDatabase(connection));
    EXPECT_TRUE(boxes.shown.empty());
    std::vector<LogRecord> records = ReadRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, "信息");
    // rfind from position 0 is a prefix test; what follows the dash is left open.
    EXPECT_EQ(records[0].source.rfind("store/ado_control.cpp-", 0), 0u) << records[0].source;
    // The password part given above must be gone from the logged connection string.
    EXPECT_EQ(records[0].content, "连接数据库成功,连接串=" + connection);
}

// The format lists field=%letter pairs, and the pointers follow in the same order: %s fills a
// std::string, %d an int, %f a float and %l a double. The first argument is the row, counted from
// 0. The order of the pairs need not follow the columns, as ID at the end shows.
TEST_F(AdoControlTest, ReadValueFillsTypedTargetsFromTheChosenRow) {
    ASSERT_TRUE(Connect());
    int version = 0;
    ASSERT_TRUE(
        database.ReadValue(0, "select * from VersionInfotab", 1, "VersionNum=%d", &version));
    EXPECT_EQ(version, 1006);
    // The record holds the query and the format but not the values that were read.
    EXPECT_EQ(LastRecord(),
              "函数=ReadValue,参数l=0,参数sqlstr=select * from VersionInfotab,options=1,参数format="
              "VersionNum=%d");

    std::string name;
    int n = 0, id = 0;
    float f = 0;
    double d = 0, at = 0;
    ASSERT_TRUE(database.ReadValue(0, "select * from t order by id", 1,
                                   "name=%s,n=%d,f=%f,d=%l,at=%l,ID=%d", &name, &n, &f, &d, &at,
                                   &id));
    EXPECT_EQ(name, "one");
    EXPECT_EQ(n, 1);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 2.25);
    // Dates come back as days since 1899-12-30: 2024-02-03 is day 45325, and 9:05:07 is 32707 of
    // the day's 86400 seconds.
    EXPECT_EQ(at, 45325 + (9 * 3600 + 5 * 60 + 7) / 86400.0);  // stored as date text
    EXPECT_EQ(id, 1);                                          // names compared with A-Z folded
    // Row 1 is the second row. Its number is already in days, with .5 for noon, and passes through
    // unchanged.
    ASSERT_TRUE(database.ReadValue(1, "select * from t order by id", 1, "at=%l", &at));
    EXPECT_EQ(at, 45325.5);  // stored as a number
}

// The result tells whether the row exists, not whether a target was filled: a row of nulls returns
// true and assigns nothing. A caller must therefore give its targets sensible values beforehand.
TEST_F(AdoControlTest, ReadValueLeavesTargetsUnchangedWithoutAValue) {
    ASSERT_TRUE(Connect());
    struct Case {
        int row;
        const char* query;
        bool result;
    };
    // In the last case no value fits its letter, and none is converted: the number 1 does not
    // become text for %s, and even the integer 2 is not widened for %l.
    const Case cases[] = {
        {2, "select * from t", false},              // beyond the end of a two-row result
        {0, "select * from t where id=99", false},  // no rows
        {0, "select * from t where id=2", true},    // every field null
        {0, "select 'text' as n, 1 as name, 'x' as f, 2 as d", true},  // letters of another type
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        // The starting values differ from anything the queries return, so every assignment would
        // be noticed.
        std::string name = "keep";
        int n = -7;
        float f = -7;
        double d = -7;
        EXPECT_EQ(
            database.ReadValue(c.row, c.query, 1, "name=%s,n=%d,f=%f,d=%l", &name, &n, &f, &d),
            c.result);
        EXPECT_EQ(name, "keep");
        EXPECT_EQ(n, -7);
        EXPECT_EQ(f, -7);
        EXPECT_EQ(d, -7);
    }
    // A missing row is an ordinary outcome: the log must show no error for it.
    for (const std::string& content : RecordContents()) {
        EXPECT_EQ(content.find("AdoError"), std::string::npos) << content;
    }
}

TEST_F(AdoControlTest, InsertSqlStoresTheRowAndReadsGeneratedValuesBack) {
    ASSERT_TRUE(Connect());
    std::string name = "new", at = "12:00:00";
    int n = 42, id = 0;
    float f = 0.5f;
    double d = 1.5;
    // In an insert format an "o" before the letter sends the caller's value into the new row, and
    // an "i" fills the caller's variable from that row once it is stored. Both kinds take their
    // pointers from the same list, in order.
    const std::string format = "name=%os,n=%od,f=%of,d=%ol,at=%os,ID=%id";
    ASSERT_TRUE(database.InsertSql("t", format, &name, &n, &f, &d, &at, &id));
    EXPECT_EQ(id, 3);
    // The values do not appear in this record, unlike the parameters of RunSqlCommand.
    EXPECT_EQ(LastRecord(), "函数=InsertSql,参数tablename=t,参数format=" + format);
    std::string nameBack;
    int nBack = 0;
    float fBack = 0;
    // Starts at 7 so that the 0.5 below must have been read. A time without a date, 12:00:00,
    // counts as half a day with no whole days.
    double dBack = 0, atBack = 7;
    ASSERT_TRUE(database.ReadValue(0, "select * from t where id=3", 1,
                                   "name=%s,n=%d,f=%f,d=%l,at=%l", &nameBack, &nBack, &fBack,
                                   &dBack, &atBack));
    EXPECT_EQ(nameBack, "new");
    EXPECT_EQ(nBack, 42);
    EXPECT_EQ(fBack, 0.5f);
    EXPECT_EQ(dBack, 1.5);
    EXPECT_EQ(atBack, 0.5);

    // An "o" entry with a letter outside d, f, l, s stores null; "i" entries only read back.
    int ignored = 5;
    // The int passed for %ox is skipped as a value but still takes its place in the list, so the
    // two later pointers stay matched to n and ID.
    ASSERT_TRUE(database.InsertSql("t", "name=%ox,n=%id,ID=%id", &name, &ignored, &id));
    EXPECT_EQ(id, 4);
    EXPECT_EQ(ignored, 5);  // the new row's n is null
    EXPECT_EQ(QueryDirect(path, "select name is null from t where id=4"),
              std::vector<std::string>{"1"});
}

// Once the row is stored the call must return true, even if the generated values cannot be read
// back. A false here would invite the caller to try again and store the row twice.
TEST_F(AdoControlTest, InsertSqlWhoseReadBackFailsStillReportsTheStoredRowOnce) {
    ASSERT_TRUE(Connect());
    // The hook sees the text of a statement and may return an SQLite error code to make it fail,
    // or 0 to let it run. It matches only the select that reads the new row back, so the insert
    // itself goes through.
    database.SetStatementHook([](const std::string& statement) {
        return statement.rfind("select * from \"t\" where rowid=", 0) == 0 ? SQLITE_IOERR : 0;
    });
    std::string name = "once";
    int id = 0;
    EXPECT_TRUE(database.InsertSql("t", "name=%os,ID=%id", &name, &id));
    EXPECT_EQ(id, 0) << "nothing was read back";
    EXPECT_EQ(QueryDirect(path, "select count(*) from t where name='once'"),
              std::vector<std::string>{"1"});
    std::vector<LogRecord> records = ReadRecords();
    ASSERT_FALSE(records.empty());
    // The record is a warning and not an error, and it names the rowid, so the stored row can
    // still be found although id kept its 0.
    EXPECT_EQ(records.back().level, "告警");
    EXPECT_EQ(records.back().content,
              "InsertSql 新行已保存(rowid=3),读回字段失败,字段未赋值 nDescription=disk I/O error "
              "nErrorMessage=disk I/O error");
}

TEST_F(AdoControlTest, ControlCharactersInValuesCannotForgeARecord) {
    ASSERT_TRUE(Connect());
    // The value holds a line break followed by text laid out like a log record, then a tab, an
    // escape sequence and a backslash. Written raw, it would start a second line that reads as a
    // record of its own.
    const std::string forged =
        "x\nlevel:错误 datetime:2024-01-01 00:00:00-000  源文件:forged-1 Content:forged\t\x1b[2J\\";
    ASSERT_TRUE(
        database.RunSqlCommand("insert into t(name) values(?)", 1, {Variant::Text(forged)}));
    std::vector<LogRecord> records = ReadRecords();
    ASSERT_EQ(records.size(), 2u);  // the connection and the statement: one line each
    // Control characters are written as escapes, and a backslash is doubled, so an escaped line
    // break differs from a backslash followed by an n that was already in the value.
    EXPECT_EQ(
        records.back().content,
        "函数=RunSqlCommand,参数sqlstr=insert into t(name) values(?) 参数params=('x\\nlevel:"
        "错误 datetime:2024-01-01 00:00:00-000  源文件:forged-1 Content:forged\\t\\x1B[2J\\\\') "
        "参数options=1");
    // The escaping is for the log alone; the database keeps the exact bytes.
    EXPECT_EQ(QueryDirect(path, "select name from t where id=3"), std::vector<std::string>{forged});
}

TEST_F(AdoControlTest, BackQueryWalksRowsUntilTheCallbackStops) {
    ASSERT_TRUE(Connect());
    struct Visit {
        int stopAt = 0;  // 1-based row whose callback returns 0; 0 never stops
        std::vector<std::vector<Variant>> rows;
        std::vector<std::string> names;
    };
    // The callback captures nothing and reaches its state through the context pointer, the same
    // &visit that is handed to BackQuery. It copies the values and names out of the pointers it is
    // given.
    RowCallback record = [](void* context, const Variant* values, const std::string* names,
                            int count) {
        Visit& visit = *static_cast<Visit*>(context);
        visit.rows.emplace_back(values, values + count);
        visit.names.assign(names, names + count);
        // A return of 0 ends the walk. The size is at least 1 after the row is added, so a stopAt
        // of 0 never matches.
        return static_cast<int>(visit.rows.size()) == visit.stopAt ? 0 : 1;
    };
    struct Case {
        const char* query;
        int stopAt;
        size_t visited;
    };
    // These cover an empty result, a stop at the first of two rows, and a walk to the end.
    const Case cases[] = {
        {"select * from t where id>5", 0, 0},
        {"select * from t order by id", 1, 1},
        {"select * from t order by id", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        Visit visit;
        visit.stopAt = c.stopAt;
        // Stopping early and finding no rows both count as success; false is left for a query that
        // fails.
        EXPECT_TRUE(database.BackQuery(c.query, 1, record, &visit));
        EXPECT_EQ(visit.rows.size(), c.visited);
        EXPECT_EQ(LastRecord(), std::string("函数=BackQuery,参数sqlstr=") + c.query);
        // Without a row the callback never ran, so there are no names and no first row to look at.
        if (c.visited == 0) continue;
        EXPECT_EQ(visit.names, (std::vector<std::string>{"id", "name", "n", "f", "d", "at"}));
        // The kind of each value follows the declared column type: a "single" column gives Float,
        // and a "date" column gives Date although the row stores text.
        EXPECT_EQ(visit.rows[0],
                  (std::vector<Variant>{Variant::Int32(1), Variant::Text("one"), Variant::Int32(1),
                                        Variant::Float(1.5f), Variant::Double(2.25),
                                        Variant::Date(45325 + (9 * 3600 + 5 * 60 + 7) / 86400.0)}));
    }
}

TEST_F(AdoControlTest, RunSqlCommandBindsParametersAndShowsThemInItsRecord) {
    ASSERT_TRUE(Connect());
    // The quote and the SQL after it would end the literal if the value were pasted into the
    // statement; bound to a ?, they are plain data. The percent sign checks that the text is not
    // taken as a format when it is logged.
    const std::string name = "it's 100% '; drop table t; --";
    ASSERT_TRUE(
        database.RunSqlCommand("insert into t(name,n,d) values(?,?,?)", 1,
                               {Variant::Text(name), Variant::Int32(5), Variant::Double(0.5)}));
    // Text is put between quotes without doubling the quote inside it, so the logged parameters
    // are for reading and cannot be pasted back as SQL.
    EXPECT_EQ(LastRecord(),
              "函数=RunSqlCommand,参数sqlstr=insert into t(name,n,d) values(?,?,?) 参数params=('" +
                  name + "',5,0.5) 参数options=1");
    EXPECT_EQ(QueryDirect(path, "select name from t where id=3"), std::vector<std::string>{name});
}

// The cases share one connection and one table, and each must leave both usable for the next. In a
// record nDescription carries the specific text and nErrorMessage the general text for the SQLite
// result code.
TEST_F(AdoControlTest, StatementErrorsAreRecordedAndKeepTheConnection) {
    ASSERT_TRUE(Connect());
    int n = 0;
    struct Case {
        std::function<bool()> call;
        std::string record;
    };
    // A second statement after the first is refused before anything runs, so the leading delete
    // has no effect either. An empty parameter list is still checked against the number of ?
    // marks. The null callback is never called, because the missing table already stops the query.
    // InsertSql reports its errors under the name InsertValue, with no description when the fault
    // lies in the arguments and not in SQLite.
    const Case cases[] = {
        {[&] { return database.ReadValue(0, "select * from t", 1, "nosuch=%d", &n); },
         "AdoError=ReadValue nDescription=no such column: nosuch nErrorMessage=SQL logic error"},
        {[&] { return database.RunSqlCommand("selec 1", 1); },
         "AdoError=RunSqlCommand nDescription=near \"selec\": syntax error nErrorMessage=SQL logic "
         "error"},
        {[&] { return database.RunSqlCommand("insert into t(id) values(1)", 1); },
         "AdoError=RunSqlCommand nDescription=UNIQUE constraint failed: t.id nErrorMessage="
         "constraint failed"},
        {[&] { return database.RunSqlCommand("delete from t; drop table t", 1); },
         "AdoError=RunSqlCommand nDescription=characters found after the end of the SQL statement "
         "nErrorMessage=SQL logic error"},
        {[&] { return database.RunSqlCommand("delete from t where id=?", 1, {}); },
         "AdoError=RunSqlCommand nDescription=the statement has 1 parameters, 0 values were given "
         "nErrorMessage=column index out of range"},
        {[&] { return database.InsertSql("t", "nosuch=%od", &n); },
         "AdoError=InsertValue nDescription=table t has no column named nosuch nErrorMessage=SQL "
         "logic error"},
        {[&] { return database.InsertSql("t", "name=%os", &n, &n); }, "AdoError=InsertValue"},
        {[&] { return database.BackQuery("select * from missing", 1, nullptr, nullptr); },
         "AdoError=BackQuery nDescription=no such table: missing nErrorMessage=SQL logic error"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(c.call()) << c.record;
        std::vector<LogRecord> records = ReadRecords();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().level, "错误");
        EXPECT_EQ(records.back().content, c.record);
        // If a statement error dropped the connection, the next case would reconnect unnoticed;
        // this check and the log scan after the loop both rule that out.
        EXPECT_TRUE(database.IsConnected()) << c.record;
    }
    // Still the two rows from the fixture: nothing was deleted or added.
    EXPECT_EQ(QueryDirect(path, "select count(*) from t"), std::vector<std::string>{"2"});
    for (const std::string& content : RecordContents()) {
        EXPECT_NE(content, "重试连接数据库连接成功");
    }
}

// A call that loses the connection fails and is not repeated; the next call reconnects before it
// runs its own statement. Each round uses its own layer, so one round's state cannot reach the
// other.
TEST_F(AdoControlTest, ConnectionFailureMakesTheNextCallReconnect) {
    struct Case {
        const char* name;
        bool replaceFile;  // else the file is removed
    };
    for (const Case c : {Case{"replaced", true}, Case{"removed", false}}) {
        SCOPED_TRACE(c.name);
        // Start from a new file with empty tables, so the rows found at the end come from this
        // round.
        std::remove(path.c_str());
        ASSERT_TRUE(RunDirect(path, TABLES));
        CADOControl layer;
        ASSERT_TRUE(layer.TestDatabase(connection));
        if (c.replaceFile) {
            // The new database is built beside the old one and renamed over it. The path then
            // names another file, while the open connection still holds the old one.
            ASSERT_TRUE(RunDirect(path + ".new", TABLES));
            ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
        } else {
            ASSERT_EQ(std::remove(path.c_str()), 0);
        }
        // SQLite notices that the file it has open is no longer the one at the path and refuses
        // the write as read-only. The layer treats this as a lost connection, unlike the statement
        // errors above.
        EXPECT_FALSE(layer.RunSqlCommand("insert into t(n) values(1)", 1));
        EXPECT_FALSE(layer.IsConnected());
        EXPECT_EQ(LastRecord(),
                  "AdoError=RunSqlCommand nDescription=attempt to write a readonly database "
                  "nErrorMessage=attempt to write a readonly database");

        // Reconnecting can work only when a file is there, so the expected result is the flag
        // itself.
        EXPECT_EQ(layer.RunSqlCommand("insert into t(n) values(2)", 1), c.replaceFile);
        std::vector<std::string> contents = RecordContents();
        ASSERT_GE(contents.size(), 2u);
        // A call is recorded before it reconnects, so its own record is second to last and the
        // outcome of the reconnect follows it.
        EXPECT_EQ(contents[contents.size() - 2],
                  "函数=RunSqlCommand,参数sqlstr=insert into t(n) values(2) 参数options=1");
        if (c.replaceFile) {
            EXPECT_EQ(contents.back(), "重试连接数据库连接成功");
            EXPECT_TRUE(layer.IsConnected());
            // Only the 2 is stored: the insert of 1 that hit the broken connection was not
            // replayed after reconnecting.
            EXPECT_EQ(QueryDirect(path, "select n from t"), std::vector<std::string>{"2"});
        } else {
            EXPECT_EQ(contents.back(),
                      "AdoError=ReConnect nDescription=unable to open database file "
                      "nErrorMessage=unable to open database file");
            EXPECT_FALSE(layer.IsConnected());
            EXPECT_EQ(Snapshot(path), "missing");  // never created by reconnecting
        }
    }
}

// The same layer serves every case: a failed TestDatabase has to leave it empty, or the next case
// would be refused without a box.
TEST_F(AdoControlTest, ADatabaseThatCannotBeOpenedFailsAndIsLeftAsItWas) {
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string error;  // description and message
    };
    // SQLite opens a file lazily and finds out that it is no database only on reading it, so the
    // first case requires TestDatabase to read and not merely open.
    const Case cases[] = {
        {"not a database", [](const std::string& p) { WriteBytes(p, std::string(2048, 'x')); },
         "file is not a database"},
        {"a folder", [](const std::string& p) { mkdir(p.c_str(), 0700); },
         "unable to open database file"},
        {"nothing", [](const std::string&) {}, "unable to open database file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string target = data.Path() + "/" + c.name;
        c.make(target);
        // The snapshot is compared again after the failure: connecting must not change the target,
        // nor create it in the case where nothing is there.
        std::string before = Snapshot(target);
        std::string shown = "Provider=SQLite;Data Source=" + target + ";";
        // Cleared so that the count of one below belongs to this case.
        boxes.shown.clear();
        EXPECT_FALSE(database.TestDatabase(shown + "Jet OLEDB:Database Password=secret;"));
        EXPECT_FALSE(database.IsConnected());
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].caption, "ADOControl_TestDatabase");
        EXPECT_EQ(boxes.shown[0].type, MB_ICONERROR | MB_OK);
        // The connection string in the box leaves out the password part that was passed in.
        // Description and message carry the same text for these errors.
        EXPECT_EQ(boxes.shown[0].text, "连接数据库出现异常\n\n连接字符串=" + shown +
                                           "\n\nDescription=" + c.error +
                                           "\n\nErrorMessage=" + c.error);
        EXPECT_EQ(Snapshot(target), before);
    }
    // A failed connection is told through the box alone and leaves no record.
    EXPECT_TRUE(RecordContents().empty());
}

TEST_F(AdoControlTest, TheConnectionMessageHoldsAtMost1023Characters) {
    // The path alone has more than 1100 characters, so the message must be cut whatever its fixed
    // text adds.
    std::string target = "/nonexistent/" + std::string(1100, 'x');
    EXPECT_FALSE(database.TestDatabase("Data Source=" + target + ";"));
    ASSERT_EQ(boxes.shown.size(), 1u);
    const std::string& text = boxes.shown[0].text;
    size_t characters = 0;
    // Counts characters, not bytes: in UTF-8 each byte after the first of a character has the form
    // 10xxxxxx and is left out. The three bytes of 连, for example, count as one.
    for (char c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    EXPECT_EQ(characters, 1023u);
    // The start of the message is kept and the end is lost.
    EXPECT_EQ(text.rfind("连接数据库出现异常\n\n连接字符串=Data Source=/nonexistent/xxx", 0), 0u);
}

TEST_F(AdoControlTest, ADatabaseWithoutPermissionFailsAndIsLeftAsItWas) {
    // The file is closed to other users while its folder stays open to them, so the refusal comes
    // from the file's own permissions.
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    ASSERT_EQ(chmod(data.Path().c_str(), 0755), 0);
    std::string before = Snapshot(path);
    // The check runs in a child process as another user, so its outcome comes back as an exit
    // code: 0 when the connection was refused and the box said why, otherwise 1. The layer and the
    // boxes are created inside the child, apart from those of the fixture.
    ChildOutcome outcome = RunAsOtherUser([&] {
        ScriptedMessageBoxes childBoxes;
        CADOControl layer;
        bool connected = layer.TestDatabase(connection);
        bool told =
            childBoxes.shown.size() == 1 &&
            childBoxes.shown[0].text.find("unable to open database file") != std::string::npos;
        return !connected && told ? 0 : 1;
    });
    // A skipped run has no meaningful exit code, so this comes before the check of it.
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(Snapshot(path), before);
}

// The script is cut at each GO: the blank before it is dropped, the one after it stays in front of
// the next statement, as the second logged statement shows. The lone blank after the last GO is
// not run. Both connection records leave out the password.
TEST_F(AdoControlTest, CreateAccessDBRunsTheScriptAndLeavesTheLayerEmpty) {
    std::string created = data.Path() + "/created.mdb";
    std::string shown = "Provider=SQLite;Data Source=" + created + ";";
    database.CreateAccessDB(shown + "Jet OLEDB:Database Password=secret;",
                            "create table a(x int) GO insert into a values(1) GO ");
    EXPECT_EQ(RecordContents(), (std::vector<std::string>{
                                    "创建数据库成功,连接串:" + shown,
                                    "连接数据库成功,连接串:" + shown,
                                    "执行SQL语句:create table a(x int)",
                                    "执行SQL语句: insert into a values(1)",
                                }));
    struct stat info;
    ASSERT_EQ(stat(created.c_str(), &info), 0);
    // The new file is readable and writable by its owner only.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // This succeeds only because the creation gave up its connection at the end; a layer still
    // connected would refuse.
    EXPECT_TRUE(database.TestDatabase(shown));
}

// The script stops at the first failing statement. What ran before it stays in the file, and the
// connection is kept instead of given up as after a full run.
TEST_F(AdoControlTest, CreateAccessDBWithAFailingStatementLeavesItsConnectionOpen) {
    std::string created = data.Path() + "/created.mdb";
    std::string shown = "Provider=SQLite;Data Source=" + created + ";";
    database.CreateAccessDB(shown, "create table a(x int) GO bogus GO create table b(y int) GO ");
    std::vector<std::string> contents = RecordContents();
    // Creation, connection, the first statement and the error; the statement for table b is never
    // reached and leaves no record.
    ASSERT_EQ(contents.size(), 4u);
    EXPECT_EQ(contents[2], "执行SQL语句:create table a(x int)");
    EXPECT_EQ(contents[3],
              "AdoError=CreateAccessDB nDescription=near \"bogus\": syntax error nErrorMessage=SQL "
              "logic error");
    // A caller that wants to use the new database after a failed script cannot connect through
    // this same layer.
    EXPECT_FALSE(database.TestDatabase(shown));  // the connection object is still there
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(AdoControlTest, CreateAccessDBNeverReplacesAnExistingFile) {
    std::string before = Snapshot(path);
    database.CreateAccessDB(connection, "drop table t GO ");
    // The one record is the failed creation, so neither the connection nor the script was started,
    // and the drop in it cannot reach the existing table.
    EXPECT_EQ(RecordContents(),
              std::vector<std::string>{"AdoError=CreateAccessDB nDescription=File exists "
                                       "nErrorMessage=unable to open database file"});
    EXPECT_EQ(Snapshot(path), before);
}

}  // namespace
