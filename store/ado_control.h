#pragma once
// The database access layer: one connection to the task database (an SQLite file) with seven
// operations. Results are booleans; every call writes diagnostic records to the file-only log
// stream "CADOControl" (cadocontrol.log). Only TestDatabase speaks to the user, with a message
// box. Used from one thread (the user-interface thread, or the headless runner's).
//
//   CADOControl database;
//   if (!database.TestDatabase(connection)) return;  // message box shown
//   int version = 0;
//   database.ReadValue(0, "select * from VersionInfotab", 1, "VersionNum=%d", &version);
//
// After a failure of the connection itself (busy or locked past the time limit, I/O error,
// cannot open, not a database, corrupt, disk full) the next RunSqlCommand, ReadValue,
// InsertSql or BackQuery reconnects first; a statement that failed is never retried.
// LastConnectionFailure() tells why a connection could not be made, so that a database in use
// is answered with "try again" and only a damaged one with the advice to delete it.
//
// Control characters in the records' values are escaped, so every record stays one line.

#include <sqlite3.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "log/held_log_stream.h"
#include "store/field_format.h"
#include "store/sqlite_statement.h"
#include "store/variant.h"

class LogStream;

// Called once per row with the row's values and column names (both indexed by the column's
// position, valid during the call only); nonzero to go on with the next row, 0 to stop.
using RowCallback = int (*)(void* context, const Variant* values, const std::string* names,
                            int count);

constexpr int SQL_TEXT_COMMAND = 1;  // the options every caller passes

// What the connection is for. A writer (the desktop program) needs to save, so a database it
// can read but not write is a failed connection; a reader (the headless runner) only reads.
enum class DatabaseUse { WRITER, READER };

// Runs before each statement the layer executes, with its text; a nonzero SQLite result code
// makes that statement fail with it as if SQLite had reported it. For fault-injection tests.
using StatementHook = std::function<int(const std::string& statement)>;

class CADOControl {
public:
    explicit CADOControl(DatabaseUse use = DatabaseUse::WRITER);
    ~CADOControl();
    CADOControl(const CADOControl&) = delete;
    CADOControl& operator=(const CADOControl&) = delete;

    // Connects with "...;Data Source=<database file>;" (the file must exist). Works only while
    // the layer has no connection object; false at once otherwise. A failure shows the error
    // message box.
    bool TestDatabase(const std::string& connectionString);
    // Opens a new connection with the string of the first successful TestDatabase.
    bool ReConnect();

    bool RunSqlCommand(const std::string& statement, int options);
    // The statement with its "?" parameters bound to values (in order); the entry record shows
    // the values after the statement.
    bool RunSqlCommand(const std::string& statement, int options,
                       const std::vector<Variant>& parameters);
    // The statements in one transaction: every one of them takes effect, or none does (a
    // failure rolls back what the earlier ones did). Each gets RunSqlCommand's entry record.
    bool RunSqlTransaction(const std::vector<std::string>& statements, int options);

    // Reads the fields of result row `row` (0 the first) into the targets, one per format entry.
    bool ReadValue(int row, const std::string& query, int options, const std::string& format,
                   const std::vector<FieldPointer>& targets);
    template <typename... Targets>
    bool ReadValue(int row, const std::string& query, int options, const std::string& format,
                   Targets*... targets) {
        return ReadValue(row, query, options, format, std::vector<FieldPointer>{targets...});
    }

    // Appends one row to the table from the "o" entries, then reads the "i" entries back from
    // the stored row (that is how a generated id is returned). True once the row is stored: a
    // read-back that fails leaves the "i" targets unchanged and says so in a warning record,
    // so that no caller stores the row a second time.
    bool InsertSql(const std::string& table, const std::string& format,
                   const std::vector<FieldPointer>& targets);
    template <typename... Targets>
    bool InsertSql(const std::string& table, const std::string& format, Targets*... targets) {
        return InsertSql(table, format, std::vector<FieldPointer>{targets...});
    }

    bool BackQuery(const std::string& query, int options, RowCallback callback, void* context);

    // Creates the database file named by the connection string (owner-only; never over an
    // existing file) and runs the script's statements, statement i with the values
    // parameters[i] bound (none when the list is shorter). The file is built under a temporary
    // name beside it and linked in only when every statement ran, so a creation that fails or
    // is killed leaves no half-made database. Success shows in the TestDatabase that follows; a
    // failing statement leaves this connection object behind (closed), so that TestDatabase
    // fails.
    void CreateAccessDB(const std::string& connectionString, const std::string& script,
                        const std::vector<std::vector<Variant>>& parameters = {});

    // Closes the connection and records why it is not to be used (the caller found the
    // database unusable, as a database of a later version); nothing more is written to it.
    void Disconnect(ConnectionFailure reason);

    // The connection is believed usable.
    bool IsConnected() const { return connected_; }
    // Why the last TestDatabase, ReConnect or CreateAccessDB failed; NONE after a success.
    ConnectionFailure LastConnectionFailure() const { return lastFailure_; }

    // How long a statement waits for another program's lock (BUSY_TIMEOUT_MS by default);
    // applies to connections made afterwards.
    void SetBusyTimeout(int milliseconds) { busyTimeoutMs_ = milliseconds; }
    void SetStatementHook(StatementHook hook) { hook_ = std::move(hook); }

private:
    struct Connection;  // the connection object; its database handle is null while closed

    void Record(const char* level, int line, const std::string& content);
    void RecordFailure(const char* operation, int line, int code, const std::string& description);
    bool EnsureConnected();
    bool RunStatement(const char* operation, const std::string& statement,
                      const std::vector<Variant>& parameters);
    void RecordEntry(const std::string& statement, int options,
                     const std::vector<Variant>& parameters);
    sqlite3* Open(const std::string& path, bool allowEmpty) const;
    // Runs one statement to its end on the current connection; throws SqlFailure.
    void Execute(const std::string& statement, const std::vector<Variant>& parameters = {});
    // Throws the hook's failure for the statement, if any.
    void CheckHook(const std::string& statement) const;
    void ReadInsertedRow(const std::string& table, const std::vector<FieldEntry>& entries,
                         const std::vector<FieldPointer>& targets);
    void CreateFrom(const std::string& path, const std::string& shown, const std::string& script,
                    const std::vector<std::vector<Variant>>& parameters);

    std::unique_ptr<Connection> connection_;
    bool connected_ = false;
    HeldLogStream log_;  // given back after the connection has gone
    std::string connectionString_;
    DatabaseUse use_;
    ConnectionFailure lastFailure_ = ConnectionFailure::NONE;
    int busyTimeoutMs_ = BUSY_TIMEOUT_MS;
    StatementHook hook_;
};

// The one database object of the process once its first connection succeeded; null before, and
// when the database cannot be opened.
extern CADOControl* g_pDatabase;
