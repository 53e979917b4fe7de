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

#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "store/field_format.h"
#include "store/variant.h"

class LogStream;

// Called once per row with the row's values and column names (both indexed by the column's
// position, valid during the call only); nonzero to go on with the next row, 0 to stop.
using RowCallback = int (*)(void* context, const Variant* values, const std::string* names,
                            int count);

constexpr int SQL_TEXT_COMMAND = 1;  // the options every caller passes

class CADOControl {
public:
    CADOControl();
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

    // Reads the fields of result row `row` (0 the first) into the targets, one per format entry.
    bool ReadValue(int row, const std::string& query, int options, const std::string& format,
                   const std::vector<FieldPointer>& targets);
    template <typename... Targets>
    bool ReadValue(int row, const std::string& query, int options, const std::string& format,
                   Targets*... targets) {
        return ReadValue(row, query, options, format, std::vector<FieldPointer>{targets...});
    }

    // Appends one row to the table from the "o" entries, then reads the "i" entries back from
    // the stored row (that is how a generated id is returned).
    bool InsertSql(const std::string& table, const std::string& format,
                   const std::vector<FieldPointer>& targets);
    template <typename... Targets>
    bool InsertSql(const std::string& table, const std::string& format, Targets*... targets) {
        return InsertSql(table, format, std::vector<FieldPointer>{targets...});
    }

    bool BackQuery(const std::string& query, int options, RowCallback callback, void* context);

    // Creates the database file named by the connection string (owner-only; never over an
    // existing file) and runs the script's statements. Success shows in the TestDatabase that
    // follows; a failing statement leaves this connection open, so that TestDatabase fails.
    void CreateAccessDB(const std::string& connectionString, const std::string& script);

    // The connection is believed usable.
    bool IsConnected() const { return connected_; }

private:
    struct Connection;  // the connection object; its database handle is null while closed

    void Record(const char* level, int line, const std::string& content);
    void RecordFailure(const char* operation, int line, int code, const std::string& description);
    bool EnsureConnected();
    bool RunStatement(const char* operation, const std::string& statement,
                      const std::vector<Variant>& parameters);

    std::unique_ptr<Connection> connection_;
    bool connected_ = false;
    LogStream* log_ = nullptr;
    std::string connectionString_;
};

// The one database object of the process once its first connection succeeded; null before, and
// when the database cannot be opened.
extern CADOControl* g_pDatabase;
