#pragma once
// Flushes the file systems a sync changes. While the sync runs, a thread of its own flushes
// them every FLUSH_INTERVAL, so that the disk writes what the workers have written while they go
// on copying; at the end each is flushed once more, so that a sync that reports completion has
// its work on disk, and only what the last interval wrote is left for that final flush.
//
//   FileSystemFlusher flusher;
//   flusher.Add(handles);                  // workers: read handles of the file systems they change
//   int error = flusher.FlushAtEnd();      // the last worker, before the completion line
//
// syncfs reports a write-back failure once per handle: a failure met by the thread is kept for
// FlushAtEnd. The thread starts with the first handle, so a sync that changes nothing starts
// none.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

class FileSystemFlusher {
public:
    static constexpr std::chrono::milliseconds FLUSH_INTERVAL{100};

    FileSystemFlusher() = default;
    ~FileSystemFlusher();  // stops the thread, waits for it, and closes the handles
    FileSystemFlusher(const FileSystemFlusher&) = delete;
    FileSystemFlusher& operator=(const FileSystemFlusher&) = delete;

    // Takes the handles over; one per file system is kept, the others are closed.
    void Add(std::vector<int> handles);
    // Stops the thread, flushes every file system once more and closes the handles. 0, or the
    // errno of the first failure since the first handle came.
    int FlushAtEnd();
    // Asks the thread to stop without a final flush (a sync torn down); it ends after a flush
    // in progress, and the destructor waits for it.
    void Stop();

private:
    void Run();
    void Join();

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    int error_ = 0;
    std::vector<std::pair<dev_t, int>> handles_;
    std::thread thread_;
};
