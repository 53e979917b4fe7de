#pragma once
// Lists folders ahead of the analysis on a small pool of threads of its own. Listing is bound by
// one system call per entry, and disks, SSDs and network mounts answer several listings at once
// far faster than one after another.
//
// The analysis adds the folders it is going to need, in the order it will need them, and takes
// each result in that same order. A pool thread lists a folder only while it is among the first
// `window` of its lane not yet taken, so what is held ahead stays small; when the caller's turn
// comes for a folder that no pool thread has begun, the caller lists it itself. Every result is
// exactly what the file layer returned, so an analysis that reads them in order works as if it
// had listed each folder itself, whatever the number of threads.
//
//   ListingPool pool(files, fileFilters, folderFilters, {.threads = 8, .stop = &stop});
//   ListingPool::Ticket s = pool.Add(ListingPool::FOLDERS, "/src/a/");
//   ListingPool::Ticket t = pool.Add(ListingPool::FOLDERS, "/dst/a/");
//   FolderListing source, target;
//   pool.Take(s, source);  // waits; lists it here if nobody has begun
//   pool.Take(t, target);
//
// A folder's items come sorted (name_order.h) and split by kind, so that this work, too, is done
// by the listing threads. A tree is as large as the subtree it lists, so at most one per thread
// is listed ahead.
//
// With one thread the pool lists a pair's two folders at the same time and nothing ahead of
// them: the helper lists one while the caller lists the other.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/base_file.h"
#include "engine/thread_launch.h"

// At most this many listing threads, whatever the machine: listings of small folders are short,
// and beyond about ten threads they wait for the pool's lock and for one another more than they
// list.
constexpr int MAX_LISTING_THREADS = 10;
// The machine's processor count, 1 to MAX_LISTING_THREADS.
int DefaultListingThreads();

// One listing as the analysis uses it.
struct FolderListing {
    EntryQueue entries;  // every item, as the file layer listed it
    // ListFolder: the indexes into entries of the items that are not folders, in key order, and
    // of the folders, in key order (empty for ListTree, whose items stay in listing order).
    std::vector<uint32_t> files;
    std::vector<uint32_t> folders;
    ListStatus status;
};

struct ListingSetup {
    int threads = 1;                          // 1 to MAX_LISTING_THREADS
    ThreadLauncher launcher;                  // LaunchThread when empty
    const std::atomic<bool>* stop = nullptr;  // once set, nothing more is listed ahead
};

class ListingPool {
public:
    // Two lanes, each taken in its own order. Whole trees are listed first: the analysis needs
    // the new folders of the pair in hand before the pairs queued after it.
    enum Lane { TREES = 0, FOLDERS = 1 };
    struct Ticket {
        Lane lane = FOLDERS;
        uint64_t number = 0;
    };

    // Starts setup.threads threads; when some cannot be started the pool works with the others.
    // When none can, Started() is false and the pool must not be used.
    ListingPool(CBaseFile& files, const FilterList& fileFilters, const FilterList& folderFilters,
                const ListingSetup& setup);
    ~ListingPool();  // ends the threads (after the listings in progress)
    ListingPool(const ListingPool&) = delete;
    ListingPool& operator=(const ListingPool&) = delete;

    bool Started() const { return !threads_.empty(); }
    // Why the first thread could not be started (an errno); 0 when one runs.
    int StartError() const { return startError_; }
    int Threads() const { return static_cast<int>(threads_.size()); }
    // How many folders of a lane may be listed ahead of the oldest one not yet taken.
    size_t Window(Lane lane) const { return lane == FOLDERS ? folderWindow_ : treeWindow_; }

    // Queues ListFolder(folder), or ListTree(folder) in the TREES lane.
    Ticket Add(Lane lane, const std::string& folder);
    // Hands over the listing of ticket, the oldest of its lane not yet taken: waits for it,
    // helping with other listings meanwhile, or lists it here when nobody has begun it.
    void Take(const Ticket& ticket, FolderListing& listing);

private:
    enum class JobState { WAITING, LISTING, DONE };
    struct Job {
        std::string folder;
        JobState state = JobState::WAITING;
        FolderListing listing;
    };
    struct LaneJobs {
        std::deque<Job> jobs;  // jobs[i] holds ticket taken + i
        uint64_t taken = 0;
        uint64_t begun = 0;  // every ticket below it is being listed, listed or taken
    };

    void Run();
    // Begins the first listing that may be done ahead, trees first, lists it with the lock
    // released and stores its result. False when there is none.
    bool ListAhead(std::unique_lock<std::mutex>& lock);
    // Lists the job of ticket with the lock released and stores the result.
    void ListJob(std::unique_lock<std::mutex>& lock, Lane lane, uint64_t number);
    bool Stopping() const { return stop_ && stop_->load(std::memory_order_relaxed); }
    // Wakes an idle pool thread, when there is one.
    void Wake();

    CBaseFile& files_;
    const FilterList& fileFilters_;
    const FilterList& folderFilters_;
    const std::atomic<bool>* stop_;
    size_t folderWindow_ = 2;  // a pair's two folders
    size_t treeWindow_ = 1;
    std::mutex mutex_;
    std::condition_variable work_;      // pool threads: a listing may be begun
    std::condition_variable finished_;  // the caller of Take: a listing is done
    size_t idleThreads_ = 0;            // pool threads waiting for work_
    bool taking_ = false;               // the caller of Take waits for finished_
    LaneJobs lanes_[2];
    size_t heldEntries_ = 0;  // entries listed ahead and not yet taken
    bool quit_ = false;
    int startError_ = 0;
    std::vector<std::thread> threads_;  // started once everything above exists
};
