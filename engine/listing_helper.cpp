#include "engine/listing_helper.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>

#include "engine/name_order.h"

namespace {

// Beyond this many entries listed ahead and not yet taken, only the folder that the analysis
// needs next is listed: a few huge folders side by side must not fill the memory.
constexpr size_t MAX_HELD_AHEAD = 1 << 14;
// With several threads: pairs listed ahead, per thread.
constexpr size_t PAIRS_AHEAD_PER_THREAD = 8;

// A folder's items split by kind and sorted, on the listing thread.
void SortListing(FolderListing& listing) {
    const EntryQueue& entries = listing.entries;
    if (entries.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("listing too large");
    }
    size_t folders = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries.Attributes(i) & FILE_ATTRIBUTE_DIRECTORY) ++folders;
    }
    listing.folders.reserve(folders);
    listing.files.reserve(entries.size() - folders);
    for (size_t i = 0; i < entries.size(); ++i) {
        auto& into =
            (entries.Attributes(i) & FILE_ATTRIBUTE_DIRECTORY) ? listing.folders : listing.files;
        into.push_back(static_cast<uint32_t>(i));
    }
    for (std::vector<uint32_t>* order : {&listing.files, &listing.folders}) {
        std::sort(order->begin(), order->end(), [&](uint32_t a, uint32_t b) {
            return ByKeyThenBytes(entries.Name(a), entries.Name(b));
        });
    }
}

size_t ItemCount(const FolderListing& listing) {
    return listing.entries.size();
}

}  // namespace

int DefaultListingThreads() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(static_cast<int>(processors), 1, MAX_LISTING_THREADS);
}

ListingPool::ListingPool(CBaseFile& files, const FilterList& fileFilters,
                         const FilterList& folderFilters, const ListingSetup& setup)
    : files_(files), fileFilters_(fileFilters), folderFilters_(folderFilters), stop_(setup.stop) {
    const int wanted = std::clamp(setup.threads, 1, MAX_LISTING_THREADS);
    for (int i = 0; i < wanted; ++i) {
        std::thread thread;
        try {
            auto body = [this] { Run(); };
            thread = setup.launcher ? setup.launcher(body) : LaunchThread(body);
        } catch (const std::system_error& error) {
            if (threads_.empty()) startError_ = error.code().value();
            break;
        }
        if (!thread.joinable()) break;
        threads_.push_back(std::move(thread));
    }
    if (threads_.empty() && startError_ == 0) startError_ = EAGAIN;
    if (!threads_.empty()) startError_ = 0;
    // One thread: a pair's two folders at once and nothing further. Several: enough ahead that a
    // thread always finds a folder to list, as far as the scan has queued them. A new folder's
    // whole subtree is one listing, as large as that subtree: one per thread is listed ahead, so
    // that a first mirror, which is all trees, keeps every thread busy while what is held stays
    // bounded by MAX_HELD_AHEAD beyond the tree needed next.
    const size_t started = threads_.size();
    std::lock_guard<std::mutex> lock(mutex_);  // the threads read the windows under the lock
    if (started > 1) {
        folderWindow_ = 2 * PAIRS_AHEAD_PER_THREAD * started;
        treeWindow_ = started;
    }
}

ListingPool::~ListingPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    work_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

ListingPool::Ticket ListingPool::Add(Lane lane, const std::string& folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    LaneJobs& jobs = lanes_[lane];
    Ticket ticket;
    ticket.lane = lane;
    ticket.number = jobs.taken + jobs.jobs.size();
    jobs.jobs.emplace_back().folder = folder;
    if (jobs.jobs.size() <= Window(lane)) Wake();
    return ticket;
}

void ListingPool::Take(const Ticket& ticket, FolderListing& listing) {
    std::unique_lock<std::mutex> lock(mutex_);
    LaneJobs& lane = lanes_[ticket.lane];
    // Tickets are taken in the order they were given: the ticket's job is the lane's front.
    for (;;) {
        const JobState state = lane.jobs.front().state;
        if (state == JobState::DONE) break;
        if (state == JobState::WAITING) {
            ListJob(lock, ticket.lane, ticket.number);
            break;
        }
        // Another thread lists it: meanwhile this one lists the folder needed right after it
        // (a pair's other folder) when nobody has begun that one, else it waits.
        if (lane.jobs.size() > 1 && lane.jobs[1].state == JobState::WAITING && !Stopping()) {
            ListJob(lock, ticket.lane, ticket.number + 1);
            continue;
        }
        taking_ = true;
        finished_.wait(lock);
        taking_ = false;
    }
    listing = std::move(lane.jobs.front().listing);
    heldEntries_ -= std::min(heldEntries_, ItemCount(listing));
    lane.jobs.pop_front();
    ++lane.taken;
    // The window has moved on: the job it now reaches may be begun.
    const size_t reach = Window(ticket.lane);
    if (lane.jobs.size() >= reach && lane.jobs[reach - 1].state == JobState::WAITING) {
        Wake();
    }
}

void ListingPool::Wake() {
    if (idleThreads_ > 0) work_.notify_one();
}

void ListingPool::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        if (ListAhead(lock)) continue;
        ++idleThreads_;
        work_.wait(lock);
        --idleThreads_;
    }
}

bool ListingPool::ListAhead(std::unique_lock<std::mutex>& lock) {
    if (Stopping()) return false;
    for (Lane lane : {TREES, FOLDERS}) {
        LaneJobs& jobs = lanes_[lane];
        const size_t limit = std::min(jobs.jobs.size(), Window(lane));
        // The jobs before the lane's first waiting one are never looked at again: this runs under
        // the lock that the scan needs for every folder it adds and takes.
        for (size_t i = jobs.begun > jobs.taken ? jobs.begun - jobs.taken : 0; i < limit; ++i) {
            if (jobs.jobs[i].state != JobState::WAITING) {
                if (jobs.begun == jobs.taken + i) ++jobs.begun;
                continue;
            }
            if (i > 0 && heldEntries_ >= MAX_HELD_AHEAD) break;
            ListJob(lock, lane, jobs.taken + i);
            return true;
        }
    }
    return false;
}

void ListingPool::ListJob(std::unique_lock<std::mutex>& lock, Lane lane, uint64_t number) {
    LaneJobs& jobs = lanes_[lane];
    Job* job = &jobs.jobs[number - jobs.taken];
    job->state = JobState::LISTING;
    const std::string folder = std::move(job->folder);
    FolderListing listing;
    lock.unlock();
    if (lane == TREES) {
        files_.ListTree(folder, listing.entries, fileFilters_, folderFilters_, &listing.status);
    } else {
        files_.ListFolder(folder, listing.entries, fileFilters_, folderFilters_, &listing.status);
        SortListing(listing);
    }
    lock.lock();
    // A job being listed is never taken, so it is still in its lane, at its ticket's place.
    job = &jobs.jobs[number - jobs.taken];
    heldEntries_ += ItemCount(listing);
    job->listing = std::move(listing);
    job->state = JobState::DONE;
    if (taking_) finished_.notify_one();
}
