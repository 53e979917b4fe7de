#pragma once
// Helpers for the database tests: the records of cadocontrol.log, databases built directly
// with SQLite and file snapshots (and the scripted message boxes).

#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/message_box.h"
#include "tests/support/scripted_message_boxes.h"

struct LogRecord {
    std::string level;
    std::string source;  // "store/ado_control.cpp-123"
    std::string content;
};

// The records of the "CADOControl" stream in the current data folder, in order.
inline std::vector<LogRecord> ReadRecords() {
    std::ifstream in(DataFolder() + "/log/cadocontrol.log");
    std::vector<LogRecord> records;
    std::string line;
    while (std::getline(in, line)) {
        LogRecord record;
        size_t level = line.find("level:");
        size_t time = line.find(" datetime:");
        size_t source = line.find("  源文件:");
        size_t content = line.find(" Content:");
        if (level != 0 || time == std::string::npos || source == std::string::npos ||
            content == std::string::npos) {
            continue;
        }
        record.level = line.substr(6, time - 6);
        size_t sourceStart = source + std::string("  源文件:").size();
        record.source = line.substr(sourceStart, content - sourceStart);
        record.content = line.substr(content + std::string(" Content:").size());
        records.push_back(record);
    }
    return records;
}

inline std::vector<std::string> RecordContents() {
    std::vector<std::string> contents;
    for (const LogRecord& record : ReadRecords()) contents.push_back(record.content);
    return contents;
}

// Runs statements on a database file (created when missing) directly through SQLite.
inline bool RunDirect(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The first column of every row of a query, as text ("NULL" for null), through SQLite directly.
inline std::vector<std::string> QueryDirect(const std::string& path, const std::string& sql) {
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned char* text = sqlite3_column_text(statement, 0);
            values.push_back(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return values;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// What a user would see of a path: its type, mode and content.
inline std::string Snapshot(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return "missing";
    std::string kind = S_ISDIR(info.st_mode) ? "folder" : "file";
    return kind + " " + std::to_string(info.st_mode & 07777) + " " +
           (S_ISDIR(info.st_mode) ? std::string() : ReadBytes(path));
}

