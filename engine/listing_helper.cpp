#include "engine/listing_helper.h"

#include <cerrno>
#include <system_error>

ListingHelper::ListingHelper(CBaseFile& files, const FilterList& fileFilters,
                             const FilterList& folderFilters, const ThreadLauncher& launcher)
    : files_(files), fileFilters_(fileFilters), folderFilters_(folderFilters) {
    try {
        auto body = [this] { Run(); };
        thread_ = launcher ? launcher(body) : LaunchThread(body);
    } catch (const std::system_error& error) {
        startError_ = error.code().value();
    }
    if (!thread_.joinable() && startError_ == 0) startError_ = EAGAIN;
}

ListingHelper::~ListingHelper() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void ListingHelper::Start(const std::string& folder) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        folder_ = folder;
        pending_ = true;
        done_ = false;
    }
    changed_.notify_all();
}

void ListingHelper::Finish(EntryQueue& entries, ListStatus& status) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_; });
    entries = std::move(entries_);
    status = std::move(status_);
    entries_.clear();
    status_ = ListStatus{};
    done_ = false;
}

void ListingHelper::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return pending_ || quit_; });
        if (quit_) return;
        pending_ = false;
        const std::string folder = folder_;
        EntryQueue entries;
        ListStatus status;
        lock.unlock();
        files_.ListFolder(folder, entries, fileFilters_, folderFilters_, &status);
        lock.lock();
        entries_ = std::move(entries);
        status_ = std::move(status);
        done_ = true;
        changed_.notify_all();
    }
}
