#pragma once
// Another process that holds an SQLite database with an open transaction while the object
// lives, as a second program using the database would:
//
//   DatabaseLock lock(path, "begin immediate");   // or "begin exclusive"
//   ASSERT_TRUE(lock.Held());

#include <sys/types.h>

#include <string>

class DatabaseLock {
public:
    DatabaseLock(const std::string& path, const char* begin);
    ~DatabaseLock();  // ends the transaction and waits for the process
    DatabaseLock(const DatabaseLock&) = delete;
    DatabaseLock& operator=(const DatabaseLock&) = delete;

    bool Held() const { return held_; }

private:
    pid_t child_ = -1;
    int release_ = -1;
    bool held_ = false;
};
