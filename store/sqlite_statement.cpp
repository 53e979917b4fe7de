/*
 * Opens SQLite connections that are proved usable before they are handed out, sorts result codes
 * into kinds of connection failure, and runs single statements whose values travel as Variants.
 * Errors leave as a thrown SqlFailure holding the code and a text. A statement is prepared by its
 * constructor, takes its values through Bind, and is then stepped until Step returns false, while
 * Column reads the row of the latest Step. A statement finalizes itself but only borrows the
 * connection, which its creator has to close.
 */
#include "store/sqlite_statement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform/ole_date.h"
#include "platform/system_error.h"
#include "platform/text.h"
#include "store/database_file.h"

void ThrowSqlFailure(sqlite3* db, int code) {
    // The message is copied into the failure's own string, so it outlives the connection that
    // OpenDatabaseFile closes while the exception passes.
    throw SqlFailure{code, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

bool IsConnectionFailure(int code) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF gives 10, SQLITE_IOERR.
    switch (code & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
        case SQLITE_FULL:
            return true;
        default:
            // Other read-only codes leave the connection usable for reading, so this one is
            // matched by its full extended value.
            return code == SQLITE_READONLY_DBMOVED;
    }
}

namespace {

// Throws the first reason why the open connection cannot serve the use asked for.
void ProveUsable(sqlite3* db, const std::string& path, const OpenOptions& options) {
    struct stat info;
    // SQLite takes a zero-length file for a new database and the query below would succeed on it,
    // so the size is checked separately. If stat fails, the query decides.
    if (!options.allowEmpty && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size == 0) {
        throw SqlFailure{SQLITE_NOTADB, "the database file is empty"};
    }
    // Opening alone does not read the file's content; this query forces the header and schema to
    // be read, so a file that is no database fails here.
    int rc = sqlite3_exec(db, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlFailure(db, rc);
    if (!options.writer) return;
    // SQLite opens a file it may not write read-only without a word; a writer would learn it
    // only when saving.
    if (sqlite3_db_readonly(db, "main") == 1) {
        throw SqlFailure{SQLITE_READONLY, "the database file cannot be written"};
    }
    // AT_EACCESS tests the effective user, the one that will create the journal in this folder.
    // Errors other than these three do not refuse the database.
    if (faccessat(AT_FDCWD, DatabaseFolder(path).c_str(), W_OK | X_OK, AT_EACCESS) != 0 &&
        (errno == EACCES || errno == EPERM || errno == EROFS)) {
        throw SqlFailure{SQLITE_READONLY, "the folder of the database file cannot be written: " +
                                              SystemErrorText(errno)};
    }
    // Another program's write transaction shows here, within the busy timeout, rather than at
    // the first save.
    rc = sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr);
    // A failed begin leaves no transaction open, so there is nothing to roll back before throwing.
    if (rc != SQLITE_OK) ThrowSqlFailure(db, rc);
    rc = sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) ThrowSqlFailure(db, rc);
}

}  // namespace

sqlite3* OpenDatabaseFile(const std::string& path, const OpenOptions& options) {
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    try {
        if (rc != SQLITE_OK) ThrowSqlFailure(db, rc);
        // Both settings must precede ProveUsable: its failures need extended codes to be told
        // apart, and its wait for a lock needs the timeout.
        sqlite3_extended_result_codes(db, 1);
        sqlite3_busy_timeout(db, options.busyTimeoutMs);
        ProveUsable(db, path, options);
    } catch (...) {
        // SQLite usually hands back a handle even when opening fails, and it must be closed too;
        // closing a null one does nothing.
        sqlite3_close_v2(db);
        throw;
    }
    return db;
}

ConnectionFailure ClassifyConnectionFailure(int code) {
    switch (code & 0xFF) {
        case SQLITE_OK:
            return ConnectionFailure::NONE;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ConnectionFailure::IN_USE;
        case SQLITE_READONLY:
            return code == SQLITE_READONLY_DBMOVED ? ConnectionFailure::CANNOT_OPEN
                                                   : ConnectionFailure::READ_ONLY;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT:
            return ConnectionFailure::NOT_A_DATABASE;
        // Codes without a case of their own end here, SQLITE_IOERR and SQLITE_FULL among them.
        default:
            return ConnectionFailure::CANNOT_OPEN;
    }
}

SqlStatement::SqlStatement(sqlite3* db, std::string_view sql) : db_(db) {
    const char* tail = nullptr;
    // The length is passed because a string_view need not end in a NUL. Blank text succeeds and
    // leaves statement_ null, which Bind, Step and ColumnCount check for.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &statement_, &tail);
    if (rc != SQLITE_OK) ThrowSqlFailure(db, rc);
    // One command is one statement: a second one would otherwise be silently skipped.
    const char* end = sql.data() + sql.size();
    if (statement_ && tail && tail < end) {
        sqlite3_stmt* next = nullptr;
        rc = sqlite3_prepare_v2(db, tail, static_cast<int>(end - tail), &next, nullptr);
        // After "select 1; " the tail compiles to no statement and is accepted; a tail that fails
        // to compile counts as more text.
        bool more = rc != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            // The destructor does not run for an object whose constructor throws, so the statement
            // is released here.
            sqlite3_finalize(statement_);
            throw SqlFailure{SQLITE_ERROR, "characters found after the end of the SQL statement"};
        }
    }
}

SqlStatement::~SqlStatement() {
    sqlite3_finalize(statement_);
}

void SqlStatement::Bind(const std::vector<Variant>& values) {
    // Binding has to come before the first Step, since SQLite refuses it on a statement that was
    // stepped and not reset, and this class never resets. A blank statement accepts only an empty
    // list.
    int count = statement_ ? sqlite3_bind_parameter_count(statement_) : 0;
    if (count != static_cast<int>(values.size())) {
        throw SqlFailure{SQLITE_RANGE, "the statement has " + std::to_string(count) +
                                           " parameters, " + std::to_string(values.size()) +
                                           " values were given"};
    }
    for (int i = 0; i < count; ++i) {
        const Variant& value = values[static_cast<size_t>(i)];
        int rc = SQLITE_OK;
        switch (value.Type()) {
            case VariantType::Int32:
                rc = sqlite3_bind_int(statement_, i + 1, value.Int32Value());
                break;
            case VariantType::Float:
                rc = sqlite3_bind_double(statement_, i + 1, value.FloatValue());
                break;
            case VariantType::Double:
            case VariantType::Date:
                rc = sqlite3_bind_double(statement_, i + 1, value.Number());
                break;
            case VariantType::Text:
                // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's values may be gone
                // by the time Step runs.
                rc =
                    sqlite3_bind_text(statement_, i + 1, value.TextValue().data(),
                                      static_cast<int>(value.TextValue().size()), SQLITE_TRANSIENT);
                break;
            default:
                rc = sqlite3_bind_null(statement_, i + 1);
                break;
        }
        if (rc != SQLITE_OK) ThrowSqlFailure(db_, rc);
    }
}

bool SqlStatement::Step() {
    if (!statement_) return false;
    int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    ThrowSqlFailure(db_, rc);
}

int SqlStatement::ColumnCount() const {
    return statement_ ? sqlite3_column_count(statement_) : 0;
}

std::string SqlStatement::ColumnName(int column) const {
    const char* name = sqlite3_column_name(statement_, column);
    return name ? name : "";
}

int SqlStatement::FindColumn(std::string_view name) const {
    std::string wanted = FoldAscii(name);
    // When two result columns share a folded name, the first one wins.
    for (int i = 0; i < ColumnCount(); ++i) {
        if (FoldAscii(ColumnName(i)) == wanted) return i;
    }
    return -1;
}

namespace {

enum class DeclaredKind { Other, Date, Float };

// Column types as the old schema names them: DATE (and DATETIME, TIMESTAMP...) holds dates,
// SINGLE and FLOAT4 hold 32-bit floats.
DeclaredKind KindOfDeclaredType(const char* declared) {
    // SQLite reports no declared type for an expression such as count(*), so its value is judged
    // by storage alone.
    if (!declared) return DeclaredKind::Other;
    std::string type = FoldAscii(declared);
    if (type.find("date") != std::string::npos || type.find("time") != std::string::npos) {
        return DeclaredKind::Date;
    }
    if (type == "single" || type == "float4") return DeclaredKind::Float;
    return DeclaredKind::Other;
}

}  // namespace

Variant SqlStatement::Column(int column) const {
    // The storage type is asked for first, because it is undefined once a column call has
    // converted the value.
    int stored = sqlite3_column_type(statement_, column);
    if (stored == SQLITE_NULL) return Variant::Null();
    DeclaredKind kind = KindOfDeclaredType(sqlite3_column_decltype(statement_, column));
    if (stored == SQLITE_TEXT || stored == SQLITE_BLOB) {
        const void* bytes = stored == SQLITE_TEXT ? sqlite3_column_text(statement_, column)
                                                  : sqlite3_column_blob(statement_, column);
        // The byte count is read after the pointer, so it belongs to the form just fetched, and it
        // keeps NULs inside the value.
        std::string text(static_cast<const char*>(bytes),
                         static_cast<size_t>(sqlite3_column_bytes(statement_, column)));
        double date = 0.0;
        // Text in a date column that does not parse as a date is kept as Text rather than lost.
        if (kind == DeclaredKind::Date && ParseOleDateText(text, date)) return Variant::Date(date);
        return Variant::Text(std::move(text));
    }
    if (kind == DeclaredKind::Date) return Variant::Date(sqlite3_column_double(statement_, column));
    if (kind == DeclaredKind::Float) {
        return Variant::Float(static_cast<float>(sqlite3_column_double(statement_, column)));
    }
    if (stored == SQLITE_INTEGER) {
        sqlite3_int64 value = sqlite3_column_int64(statement_, column);
        // 2147483647 stays an Int32, while 2147483648 becomes a Double, which is exact only up to
        // 2^53.
        if (value >= std::numeric_limits<int32_t>::min() &&
            value <= std::numeric_limits<int32_t>::max()) {
            return Variant::Int32(static_cast<int32_t>(value));
        }
        return Variant::Double(static_cast<double>(value));
    }
    return Variant::Double(sqlite3_column_double(statement_, column));
}
