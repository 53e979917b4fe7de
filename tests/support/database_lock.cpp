/*
 * Forks a child that opens the database, runs the caller's begin statement and then keeps the
 * transaction open. One pipe brings back a single byte telling whether that worked; the other
 * carries no data, and closing its write end is what lets the child finish.
 */
#include "tests/support/database_lock.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

DatabaseLock::DatabaseLock(const std::string& path, const char* begin) {
    int ready[2], release[2];
    // Close-on-exec: a program the test starts meanwhile must not keep the lock holder waiting.
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    if (pipe2(release, O_CLOEXEC) != 0) {
        close(ready[0]);
        close(ready[1]);
        return;
    }
    child_ = fork();
    if (child_ == 0) {
        close(ready[0]);
        // With its own copy of this end open, the child would never see end-of-file on release[0].
        close(release[1]);
        sqlite3* db = nullptr;
        char held =
            sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                    sqlite3_exec(db, begin, nullptr, nullptr, nullptr) == SQLITE_OK
                ? 1
                : 0;
        (void)!write(ready[1], &held, 1);
        char ignored;
        (void)!read(release[0], &ignored, 1);  // until the parent closes its end
        _exit(0);
    }
    // Leaves the child as the only writer, so if it dies early the read below returns 0 instead of
    // blocking.
    close(ready[1]);
    close(release[0]);
    release_ = release[1];
    char held = 0;
    held_ = child_ > 0 && read(ready[0], &held, 1) == 1 && held == 1;
    close(ready[0]);
}

DatabaseLock::~DatabaseLock() {
    if (release_ >= 0) close(release_);
    if (child_ > 0) waitpid(child_, nullptr, 0);
}
