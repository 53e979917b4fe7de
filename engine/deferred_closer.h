#pragma once
// Closes descriptors on a few threads of its own. The last reference to a file that was deleted
// or replaced frees the file's blocks when it goes, and on a file system mounted with online
// discard (ext4 `discard`) that costs far more than the unlink or rename itself, and is paid by
// whoever drops the last reference. A sync worker keeps an O_PATH handle of the file across its
// unlink or rename, hands it here and goes on with its next records while the blocks are freed
// beside it, by several threads at once. Such a close waits for the device's discard (half a
// millisecond to a millisecond on a virtual disk), and the device answers many at once: 16
// threads free a thousand small files about twice as fast as 4, and more gain nothing.
//
//   DeferredCloser closer;
//   const int held = openat(dir, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
//   if (unlinkat(dir, name, 0) == 0) closer.Give(held); else if (held >= 0) close(held);
//   ...
//   while (closer.CloseOne()) {}  // a caller that would only wait helps instead
//   closer.Drain();               // every handle given so far has been closed
//
// The threads start with the first handle, so a run that deletes and replaces nothing starts
// none. Without a thread (none could be started), or with MAX_QUEUED handles waiting already,
// the giver closes the handle itself: the handles waiting stay few, whatever the run's size.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class DeferredCloser {
public:
    static constexpr size_t THREADS = 16;
    static constexpr size_t MAX_QUEUED = 256;

    // threads: how many threads close (0: every giver closes its handle itself).
    explicit DeferredCloser(size_t threads = THREADS) : wantedThreads_(threads) {}
    ~DeferredCloser();  // closes what is left and ends the threads
    DeferredCloser(const DeferredCloser&) = delete;
    DeferredCloser& operator=(const DeferredCloser&) = delete;

    // Takes fd over (a negative one is no handle).
    void Give(int fd);
    // The caller closes one waiting handle itself: false when none waits.
    bool CloseOne();
    // Returns once every handle given before the call has been closed, closing waiting ones
    // meanwhile.
    void Drain();

private:
    void Run();
    void StartThreads();  // with the lock held
    // Takes the first waiting handle and closes it without the lock; entered and left locked.
    void CloseFirst(std::unique_lock<std::mutex>& lock);

    const size_t wantedThreads_;
    std::mutex mutex_;
    std::condition_variable queued_;  // the threads: a handle waits, or stop
    std::condition_variable closed_;  // Drain: a close has ended
    std::deque<int> waiting_;
    size_t closing_ = 0;  // handles taken off the queue and not yet closed
    bool started_ = false;
    bool stop_ = false;
    std::vector<std::thread> threads_;
};
