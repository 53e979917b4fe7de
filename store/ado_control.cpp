/*
 * Keeps one SQLite connection and runs the program's queries on it, turning failures into log
 * records and return values. TestDatabase opens the connection and remembers its string. The query
 * methods then call EnsureConnected, which reopens with that string once a failure has cleared
 * connected_. Work below the public methods throws SqlFailure, and the callers' catch blocks
 * record it and, for a connection failure, mark the connection as lost without closing the handle.
 * CreateAccessDB is separate: it builds a new database under a temporary name, links it into place
 * and leaves no connection open, so TestDatabase has to follow it.
 */
#include "store/ado_control.h"

#include <sys/stat.h>

#include <cerrno>
#include <stdexcept>

#include "log/log_stream.h"
#include "platform/message_box.h"
#include "platform/system_error.h"
#include "store/connection_string.h"
#include "store/database_file.h"
#include "store/sql_script.h"
#include "store/sqlite_statement.h"

// The destructor clears this only when it points to the object being destroyed, so destroying
// another instance leaves it alone.
CADOControl* g_pDatabase = nullptr;

// Sole owner of the SQLite handle. Copying is deleted because two copies would close the same
// handle twice. A null db is valid: it stands for a connection that was not opened or has been
// closed already, and closing null does nothing.
struct CADOControl::Connection {
    sqlite3* db = nullptr;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    // close_v2: a statement still being stepped (a BackQuery whose callback reconnected) keeps
    // the handle alive until it is finalized.
    ~Connection() { sqlite3_close_v2(db); }
};

namespace {

constexpr const char* SOURCE_FILE = "store/ado_control.cpp";
constexpr const char* LOG_NAME = "CADOControl";
constexpr const char* TEST_DATABASE_CAPTION = "ADOControl_TestDatabase";
constexpr size_t MESSAGE_LIMIT = 1023;  // characters, as a 1024-character buffer holds

// A missing and an empty data source are treated alike. The failure is thrown with an SQLite code
// so that it reaches the same catch blocks as a file that cannot be opened.
std::string DataSource(const std::string& connectionString) {
    std::optional<std::string> source = ConnectionStringItem(connectionString, "Data Source");
    if (!source || source->empty()) {
        throw SqlFailure{SQLITE_CANTOPEN, "the connection string names no data source"};
    }
    return *source;
}

// The first `limit` characters (UTF-8) of the text.
std::string LimitCharacters(const std::string& text, size_t limit) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls in
        // front of a whole character. With "aéb" (four bytes) and limit 2, a and the first byte of
        // é are counted, its second byte is passed over, and b is found at index 3 with seen at 2:
        // the result is "aé".
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && seen++ == limit) {
            return text.substr(0, i);
        }
    }
    return text;
}

// Doubles quotes inside the name, so that a"b becomes "a""b" and stays one identifier whatever
// characters it holds.
std::string QuoteIdentifier(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

// " 参数params=(v1,v2,...)" for a statement with bound values, else nothing.
std::string DescribeParameters(const std::vector<Variant>& parameters) {
    if (parameters.empty()) return std::string();
    std::string text = " 参数params=(";
    for (size_t i = 0; i < parameters.size(); ++i) {
        if (i) text += ',';
        text += parameters[i].Describe();
    }
    return text + ")";
}

SqlFailure NoSuchField(const std::string& name) {
    return SqlFailure{SQLITE_ERROR, "no such column: " + name};
}

// Must run before any loop that indexes targets by entry. Its exception is not an SqlFailure, so
// the callers' catch (...) records it and connected_ stays as it was.
void CheckTargets(const std::vector<FieldEntry>& entries,
                  const std::vector<FieldPointer>& targets) {
    if (entries.size() != targets.size()) {
        throw std::invalid_argument("format entries and targets differ in number");
    }
}

// Stores the named fields of the statement's current row into their targets; with a
// direction, only the entries of that direction. A field the row lacks fails the call.
void ReadFields(SqlStatement& row, const std::vector<FieldEntry>& entries,
                const std::vector<FieldPointer>& targets, char direction = '\0') {
    // Targets are filled in order, so when a later field is missing those before it have already
    // been overwritten. A caller must not take the targets as unchanged after a failure.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (direction && entries[i].direction != direction) continue;
        int column = row.FindColumn(entries[i].name);
        if (column < 0) throw NoSuchField(entries[i].name);
        StoreField(row.Column(column), entries[i].type, targets[i]);
    }
}

}  // namespace

CADOControl::CADOControl(DatabaseUse use) : log_(LOG_NAME, LOG_FILE), use_(use) {}

CADOControl::~CADOControl() {
    if (g_pDatabase == this) g_pDatabase = nullptr;
    connection_.reset();
}

void CADOControl::Record(const char* level, int line, const std::string& content) {
    LogLine& text = log_->Lock();
    BeginRecord(text, level, SOURCE_FILE, line) << content << LogEnd;  // escaped by the stream
    log_->Unlock();
}

// Clearing connected_ here only makes the next EnsureConnected reconnect. The handle stays open,
// which RunSqlTransaction relies on for its rollback.
void CADOControl::RecordFailure(const char* operation, int line, int code,
                                const std::string& description) {
    Record(LEVEL_ERROR, line,
           std::string("AdoError=") + operation + " nDescription=" + description +
               " nErrorMessage=" + sqlite3_errstr(code));
    if (IsConnectionFailure(code)) connected_ = false;
}

// Opens only when there is no connection object at all. An object with a null handle, as a failed
// CreateAccessDB can leave, also makes it return false, without a message and with lastFailure_
// unchanged. After a failed open the object is dropped, so another attempt is possible.
bool CADOControl::TestDatabase(const std::string& connectionString) {
    if (connection_) return false;
    connection_ = std::make_unique<Connection>();
    // Only this form, with the password hidden, goes to the log and the message box. The full
    // string is used for opening.
    std::string shown = HideConnectionPassword(connectionString);
    std::string message;
    try {
        connection_->db = Open(DataSource(connectionString), false);
        Record(LEVEL_INFO, __LINE__, "连接数据库成功,连接串=" + shown);
        connected_ = true;
        lastFailure_ = ConnectionFailure::NONE;
        // Stored only after a successful open, so a failed test does not change what ReConnect
        // will use.
        connectionString_ = connectionString;
        return true;
    } catch (const SqlFailure& failure) {
        lastFailure_ = ClassifyConnectionFailure(failure.code);
        message = "连接数据库出现异常\n\n连接字符串=" + shown +
                  "\n\nDescription=" + failure.description +
                  "\n\nErrorMessage=" + sqlite3_errstr(failure.code);
    } catch (...) {
        lastFailure_ = ConnectionFailure::CANNOT_OPEN;
        message = "连接数据库出现异常\n\n连接字符串=" + shown + "\n\n出错代码=示知异常";
    }
    ShowMessageBox(nullptr, LimitCharacters(message, MESSAGE_LIMIT), TEST_DATABASE_CAPTION,
                   MB_ICONERROR | MB_OK);
    connection_.reset();
    return false;
}

// Gives up the old handle before trying the new one, so a failure leaves no connection at all, and
// a transaction open on the old handle does not carry over. It makes a single attempt; the next
// query tries again through EnsureConnected.
bool CADOControl::ReConnect() {
    connection_ = std::make_unique<Connection>();  // the old connection is closed
    try {
        connection_->db = Open(DataSource(connectionString_), false);
        connected_ = true;
        lastFailure_ = ConnectionFailure::NONE;
        Record(LEVEL_INFO, __LINE__, "重试连接数据库连接成功");
        return true;
    } catch (const SqlFailure& failure) {
        lastFailure_ = ClassifyConnectionFailure(failure.code);
        RecordFailure("ReConnect", __LINE__, failure.code, failure.description);
    } catch (...) {
        lastFailure_ = ConnectionFailure::CANNOT_OPEN;
        Record(LEVEL_ERROR, __LINE__, "AdoError=ReConnect");
    }
    connection_.reset();
    connected_ = false;
    return false;
}

// Does not forget the connection string, so the next query reconnects. The reason stays in
// lastFailure_ until a later attempt replaces it.
void CADOControl::Disconnect(ConnectionFailure reason) {
    connection_.reset();
    connected_ = false;
    lastFailure_ = reason;
}

bool CADOControl::EnsureConnected() {
    // The three tests differ: connected_ can be false while the handle is still open, after a
    // connection failure, and the object can exist with a null handle, after a failed creation.
    if (connected_ && connection_ && connection_->db) return true;
    return ReConnect();
}

bool CADOControl::RunSqlCommand(const std::string& statement, int options) {
    return RunSqlCommand(statement, options, {});
}

bool CADOControl::RunSqlCommand(const std::string& statement, int options,
                                const std::vector<Variant>& parameters) {
    // Recorded before the connection is checked, so the log shows the statement even when it could
    // not be run. The options are logged and have no other effect.
    RecordEntry(statement, options, parameters);
    if (!EnsureConnected()) return false;
    return RunStatement("RunSqlCommand", statement, parameters);
}

void CADOControl::RecordEntry(const std::string& statement, int options,
                              const std::vector<Variant>& parameters) {
    Record(LEVEL_INFO, __LINE__,
           "函数=RunSqlCommand,参数sqlstr=" + statement + DescribeParameters(parameters) +
               " 参数options=" + std::to_string(options));
}

// Does not connect by itself: Execute uses connection_->db directly, so the caller must have
// called EnsureConnected first.
bool CADOControl::RunStatement(const char* operation, const std::string& statement,
                               const std::vector<Variant>& parameters) {
    try {
        Execute(statement, parameters);
        return true;
    } catch (const SqlFailure& failure) {
        RecordFailure(operation, __LINE__, failure.code, failure.description);
    } catch (...) {
        Record(LEVEL_ERROR, __LINE__, std::string("AdoError=") + operation);
    }
    return false;
}

bool CADOControl::RunSqlTransaction(const std::vector<std::string>& statements, int options) {
    // Begin and commit go through the same loop as the statements, so two statements make four
    // steps and a failed commit is rolled back like any other failure. "immediate" takes the write
    // lock at the start, so waiting for another writer happens before any statement has run.
    std::vector<std::string> all{"begin immediate"};
    all.insert(all.end(), statements.begin(), statements.end());
    all.push_back("commit");
    for (size_t i = 0; i < all.size(); ++i) {
        RecordEntry(all[i], options, {});
        // Checked for the first step only; from then on the steps must stay on the handle that
        // holds the transaction.
        if (i == 0 && !EnsureConnected()) return false;
        if (RunStatement("RunSqlCommand", all[i], {})) continue;
        // On the same connection, even when the failure cleared `connected`: a reconnection
        // would drop the transaction without a word.
        sqlite3* db = connection_ ? connection_->db : nullptr;
        // Autocommit is on when no transaction is open, as when begin failed or SQLite has already
        // rolled back by itself; a rollback would then be an error.
        if (db && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        return false;
    }
    return true;
}

void CADOControl::CheckHook(const std::string& statement) const {
    if (!hook_) return;
    // A nonzero code from the hook fails the statement as if SQLite had returned it, before it is
    // prepared; zero lets it run.
    if (int code = hook_(statement)) throw SqlFailure{code, sqlite3_errstr(code)};
}

void CADOControl::Execute(const std::string& statement, const std::vector<Variant>& parameters) {
    CheckHook(statement);
    SqlStatement command(connection_->db, statement);
    command.Bind(parameters);
    // Rows are discarded, but stepping must go on to the end, as a statement has its full effect
    // only once it has completed.
    while (command.Step()) {
    }
}

sqlite3* CADOControl::Open(const std::string& path, bool allowEmpty) const {
    OpenOptions options;
    // allowEmpty implies writing, whatever the object's use, because CreateFrom has to run its
    // script on the new file.
    options.writer = use_ == DatabaseUse::WRITER || allowEmpty;
    options.allowEmpty = allowEmpty;
    options.busyTimeoutMs = busyTimeoutMs_;
    return OpenDatabaseFile(path, options);
}

bool CADOControl::ReadValue(int row, const std::string& query, int options,
                            const std::string& format, const std::vector<FieldPointer>& targets) {
    Record(LEVEL_INFO, __LINE__,
           "函数=ReadValue,参数l=" + std::to_string(row) + ",参数sqlstr=" + query +
               ",options=" + std::to_string(options) + ",参数format=" + format);
    if (!EnsureConnected()) return false;
    try {
        std::vector<FieldEntry> entries = ParseReadFormat(format);
        CheckTargets(entries, targets);
        CheckHook(query);
        SqlStatement result(connection_->db, query);
        // Rows count from 0: this step reaches row 0, and for row 2 the loop steps twice more. Too
        // few rows gives false with no error recorded and the targets untouched.
        if (!result.Step()) return false;
        for (int i = 0; i < row; ++i) {
            if (!result.Step()) return false;
        }
        ReadFields(result, entries, targets);
        return true;
    } catch (const SqlFailure& failure) {
        RecordFailure("ReadValue", __LINE__, failure.code, failure.description);
    } catch (...) {
        Record(LEVEL_ERROR, __LINE__, "AdoError=ReadValue");
    }
    return false;
}

bool CADOControl::InsertSql(const std::string& table, const std::string& format,
                            const std::vector<FieldPointer>& targets) {
    Record(LEVEL_INFO, __LINE__, "函数=InsertSql,参数tablename=" + table + ",参数format=" + format);
    if (!EnsureConnected()) return false;
    try {
        std::vector<FieldEntry> entries = ParseInsertFormat(format);
        CheckTargets(entries, targets);
        std::string columns, marks;
        std::vector<Variant> values;
        bool readBack = false;
        // Entries marked 'o' supply column values and those marked 'i' are read back afterwards.
        // With name 'o', id 'i' and age 'o', the columns become "name","age", the marks ?,? and id
        // is fetched from the stored row. An empty values list means the first column, so it must
        // be tested before push_back.
        for (size_t i = 0; i < entries.size(); ++i) {
            readBack = readBack || entries[i].direction == 'i';
            if (entries[i].direction != 'o') continue;
            if (!values.empty()) columns += ',';
            columns += QuoteIdentifier(entries[i].name);
            marks += values.empty() ? "?" : ",?";
            values.push_back(FieldValue(entries[i].type, targets[i]));
        }
        // SQLite accepts no empty column list, so an insert without 'o' entries stores a row of
        // defaults.
        std::string insert =
            "insert into " + QuoteIdentifier(table) +
            (values.empty() ? " default values" : "(" + columns + ") values(" + marks + ")");
        Execute(insert, values);
        if (!readBack) return true;
        ReadInsertedRow(table, entries, targets);
        return true;
    } catch (const SqlFailure& failure) {
        RecordFailure("InsertValue", __LINE__, failure.code, failure.description);
    } catch (...) {
        Record(LEVEL_ERROR, __LINE__, "AdoError=InsertValue");
    }
    return false;
}

// The row is stored: whatever happens here, the insert reports success, so that no caller
// stores it a second time.
void CADOControl::ReadInsertedRow(const std::string& table, const std::vector<FieldEntry>& entries,
                                  const std::vector<FieldPointer>& targets) {
    // Taken before anything else runs on this connection, since a further insert would change it.
    // Selecting by rowid finds this very row and shows what the database itself filled in.
    const sqlite3_int64 rowid = sqlite3_last_insert_rowid(connection_->db);
    try {
        std::string query =
            "select * from " + QuoteIdentifier(table) + " where rowid=" + std::to_string(rowid);
        CheckHook(query);
        SqlStatement stored(connection_->db, query);
        if (!stored.Step()) throw SqlFailure{SQLITE_ERROR, "the stored row cannot be read back"};
        ReadFields(stored, entries, targets, 'i');
    } catch (const SqlFailure& failure) {
        Record(LEVEL_WARNING, __LINE__,
               "InsertSql 新行已保存(rowid=" + std::to_string(rowid) +
                   "),读回字段失败,字段未赋值 nDescription=" + failure.description +
                   " nErrorMessage=" + sqlite3_errstr(failure.code));
        // The next call reconnects, while this insert still counts as done.
        if (IsConnectionFailure(failure.code)) connected_ = false;
    }
}

bool CADOControl::BackQuery(const std::string& query, int /*options*/, RowCallback callback,
                            void* context) {
    Record(LEVEL_INFO, __LINE__, "函数=BackQuery,参数sqlstr=" + query);
    if (!EnsureConnected()) return false;
    try {
        CheckHook(query);
        SqlStatement result(connection_->db, query);
        int count = result.ColumnCount();
        std::vector<std::string> names;
        for (int i = 0; i < count; ++i) names.push_back(result.ColumnName(i));
        // One buffer serves all rows: the callback must copy what it wants to keep, because the
        // next row overwrites the values and the buffer ends with this call.
        std::vector<Variant> values(static_cast<size_t>(count));
        while (result.Step()) {
            for (int i = 0; i < count; ++i) values[static_cast<size_t>(i)] = result.Column(i);
            // A callback that returns 0 ends the query early, and that still counts as success.
            // Without a callback the rows are only stepped through.
            if (callback && callback(context, values.data(), names.data(), count) == 0) break;
        }
        return true;
    } catch (const SqlFailure& failure) {
        RecordFailure("BackQuery", __LINE__, failure.code, failure.description);
    } catch (...) {
        Record(LEVEL_ERROR, __LINE__, "AdoError=BackQuery");
    }
    return false;
}

// Returns nothing: the outcome is in lastFailure_. Success does not set connected_ or the
// connection string.
void CADOControl::CreateAccessDB(const std::string& connectionString, const std::string& script,
                                 const std::vector<std::vector<Variant>>& parameters) {
    std::string shown = HideConnectionPassword(connectionString);
    try {
        CreateFrom(DataSource(connectionString), shown, script, parameters);
        lastFailure_ = ConnectionFailure::NONE;
        return;
    } catch (const SqlFailure& failure) {
        lastFailure_ = ClassifyConnectionFailure(failure.code);
        RecordFailure("CreateAccessDB", __LINE__, failure.code, failure.description);
    } catch (...) {
        lastFailure_ = ConnectionFailure::CANNOT_OPEN;
        Record(LEVEL_ERROR, __LINE__, "AdoError=CreateAccessDB");
    }
    // The connection object stays, so that the next TestDatabase fails; its file is gone.
    if (connection_) {
        sqlite3_close_v2(connection_->db);
        // Set to null so that the destructor of Connection does not close the handle again and
        // EnsureConnected does not use it.
        connection_->db = nullptr;
    }
}

void CADOControl::CreateFrom(const std::string& path, const std::string& shown,
                             const std::string& script,
                             const std::vector<std::vector<Variant>>& parameters) {
    struct stat info;
    // lstat does not follow links, so even a symbolic link that leads nowhere counts as existing
    // and is not replaced.
    if (lstat(path.c_str(), &info) == 0) throw SqlFailure{SQLITE_CANTOPEN, SystemErrorText(EEXIST)};
    RemoveStaleCreations(path);
    // The database is built under another name and linked to its path only when the whole script
    // has run, so a half-built one never appears there.
    const std::string temporary = CreationPath(path);
    CreateDatabaseFile(temporary);
    // Set up before the steps that can throw, so that a failing script does not leave the
    // temporary file behind.
    CreationFiles removeTemporary(temporary);
    Record(LEVEL_INFO, __LINE__, "创建数据库成功,连接串:" + shown);
    connection_ = std::make_unique<Connection>();
    connection_->db = Open(temporary, true);
    Record(LEVEL_INFO, __LINE__, "连接数据库成功,连接串:" + shown);
    std::vector<std::string> statements = SplitScript(script);
    for (size_t i = 0; i < statements.size(); ++i) {
        const std::vector<Variant> none;
        // Values belong to statements by position: with three statements and one set of values,
        // the first gets the set and the other two run without any. Sets beyond the last statement
        // are ignored.
        const std::vector<Variant>& values = i < parameters.size() ? parameters[i] : none;
        Execute(statements[i], values);
        Record(LEVEL_INFO, __LINE__, "执行SQL语句:" + statements[i] + DescribeParameters(values));
    }
    connection_.reset();  // closed: everything is in the file
    if (!LinkCreatedDatabase(temporary, path)) {
        // Another program created the database meanwhile: that one is used, this one dropped.
        Record(LEVEL_WARNING, __LINE__, "数据库已由其他程序创建,连接串:" + shown);
    }
}
