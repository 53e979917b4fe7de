#pragma once
// Flushes the file systems a sync changes, in numbered rounds. While the sync runs, a thread of
// its own starts a round every FLUSH_INTERVAL (or at once when a worker asks for one), so that
// the disk writes what the workers have written while they go on copying; at the end each file
// system is flushed once more, so that a sync that reports completion has its work on disk.
//
// Rounds are what lets a copy take its name only once its data is durable: a worker that has
// written a file asks for a ticket, the number of the next round to start; once that round has
// completed without a failure, everything written before the ticket was taken is on disk.
//
//   FileSystemFlusher flusher;
//   flusher.Add(handles);                       // read handles of the file systems changed
//   uint64_t ticket = flusher.Ticket();         // after the data was written
//   if (flusher.Durable() >= ticket) ...        // cheap look between records
//   if (flusher.AwaitDurable(ticket)) ...       // asks for a round and waits for it
//   int error = flusher.FlushAtEnd();           // the last worker, before the completion line
//
// syncfs reports a write-back failure once per handle, and data whose write-back failed is lost
// for good: after the first failed round no later round counts as durable, and FlushAtEnd
// returns that failure. The thread starts with the first handle, so a sync that changes nothing
// starts none; without a thread a waiter runs the round itself.

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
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

    // The number of the next round to start: writes made before this call are durable once
    // Durable() has reached it.
    uint64_t Ticket();
    // The number of the last round that completed, with every round before it, without a
    // failure.
    uint64_t Durable() const { return durable_.load(std::memory_order_acquire); }
    // Asks for a round now and waits until round `ticket` has completed. False when a round
    // failed (Error() says why) or the flusher was stopped.
    bool AwaitDurable(uint64_t ticket);
    // The errno of the first failed round, or 0.
    int Error() const { return error_.load(); }

    // Stops the thread, flushes every file system once more and closes the handles. 0, or the
    // errno of the first failure since the first handle came.
    int FlushAtEnd();
    // Asks the thread to stop without a final flush (a sync torn down); it ends after a flush
    // in progress, waiters return false, and the destructor waits for the thread.
    void Stop();

private:
    void Run();
    void RunRound(std::unique_lock<std::mutex>& lock);
    void Join();

    mutable std::mutex mutex_;
    std::condition_variable wake_;      // the thread: a round is asked for, or stop
    std::condition_variable finished_;  // waiters: a round has ended
    bool stop_ = false;
    bool asked_ = false;                // a waiter wants a round before the interval is over
    bool inRound_ = false;              // a round is being flushed (by the thread or a waiter)
    std::atomic<uint64_t> started_{0};  // changed under the lock, read without it by Ticket
    std::atomic<uint64_t> durable_{0};
    std::atomic<int> error_{0};  // written under the lock, read without it
    std::vector<std::pair<dev_t, int>> handles_;
    std::thread thread_;
};
