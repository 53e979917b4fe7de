#pragma once
// Thin helpers over the SQLite C API for the database layer: opening a connection, prepared
// statements with bound Variants, and reading columns as Variants. Failures are thrown as
// SqlFailure and caught by the layer's operations, which turn them into error records.

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "store/variant.h"

struct SqlFailure {
    int code;                 // SQLite (extended) result code
    std::string description;  // sqlite3_errmsg, or the layer's own text
};

// Throws the failure of code on db (description sqlite3_errmsg, or sqlite3_errstr without db).
[[noreturn]] void ThrowSqlFailure(sqlite3* db, int code);

// Failures of the connection itself (busy or locked past the time limit, I/O error, cannot
// open, not a database, corrupt, disk full, the file moved away): the connection is no longer
// believed usable. Statement errors (syntax, unknown column, constraint) are not.
bool IsConnectionFailure(int code);

// Why a connection could not be made (or was lost), as the user must be told.
enum class ConnectionFailure {
    NONE,
    IN_USE,          // another program holds the database (busy or locked past the time limit)
    READ_ONLY,       // it can be read but not written, and writing was asked for
    NOT_A_DATABASE,  // the file is empty, not a database, or damaged
    CANNOT_OPEN,     // missing, a folder, no permission to read, an I/O error
    NEWER_DATABASE,  // made by a later version of the program (set by the task table's opening)
};
ConnectionFailure ClassifyConnectionFailure(int code);

constexpr int BUSY_TIMEOUT_MS = 5000;

struct OpenOptions {
    // A writer needs the file and its folder writable and no other program's write
    // transaction in the way; a reader only needs to read.
    bool writer = true;
    // A new, still empty file (a creation); otherwise an empty file is no database.
    bool allowEmpty = false;
    int busyTimeoutMs = BUSY_TIMEOUT_MS;
};

// Opens an existing database file (never creating it), with extended result codes and a busy
// timeout, and proves it usable: a reader reads its schema; a writer also takes and drops the
// write lock and fails with SQLITE_READONLY when the file or its folder (where the journal is
// made) cannot be written. An empty file fails with SQLITE_NOTADB unless allowed. Throws;
// nothing is left open on failure.
sqlite3* OpenDatabaseFile(const std::string& path, const OpenOptions& options = {});

// A prepared statement of exactly one SQL statement (a blank text runs nothing).
class SqlStatement {
public:
    SqlStatement(sqlite3* db, std::string_view sql);  // throws
    ~SqlStatement();
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    // Binds the values to the statement's parameters in order; their numbers must agree.
    void Bind(const std::vector<Variant>& values);
    // Steps once: true with a row, false when done. Throws on an error.
    bool Step();

    int ColumnCount() const;
    std::string ColumnName(int column) const;
    // The column's index, names compared with A-Z folded; -1 when the result has none.
    int FindColumn(std::string_view name) const;
    // The current row's value: null for NULL; by the column's declared type a date (from a
    // number or a date text), an int or a float; otherwise by what is stored: Int32 (Double
    // beyond 32 bits), Double, Text.
    Variant Column(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* statement_ = nullptr;
};
