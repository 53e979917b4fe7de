#pragma once
// The files of a database creation: the new database is built under a temporary name in the
// folder of the final one and linked in under the final name only when it is complete.

#include <string>

// The folder that holds the database file (where its journal is made too).
std::string DatabaseFolder(const std::string& path);

// "<path>.creating-<process id>"
std::string CreationPath(const std::string& path);

// Removes the temporary files that creations of processes no longer running left beside path
// (a creation killed halfway).
void RemoveStaleCreations(const std::string& path);

// Creates the empty owner-only file; an existing file or folder is never touched. Throws
// SqlFailure.
void CreateDatabaseFile(const std::string& path);

// Gives the finished temporary file its final name, never over anything that appeared there
// meanwhile, and makes the new name durable. False when a file took the name meanwhile (another
// process's creation won the race); throws SqlFailure for other failures.
bool LinkCreatedDatabase(const std::string& temporaryPath, const std::string& path);

// Removes a temporary file of a creation and its journal (when the object goes).
class CreationFiles {
public:
    explicit CreationFiles(std::string temporaryPath) : path_(std::move(temporaryPath)) {}
    ~CreationFiles();
    CreationFiles(const CreationFiles&) = delete;
    CreationFiles& operator=(const CreationFiles&) = delete;

private:
    std::string path_;
};
