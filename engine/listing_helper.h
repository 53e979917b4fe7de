#pragma once
// Lists one folder on a thread of its own while the caller lists another: the analysis reads a
// pair's target folder while it reads the source folder itself. Listing is bound by one system
// call per entry, so the two sides together take about the time of one.
//
//   ListingHelper helper(files, fileFilters, folderFilters);
//   helper.Start(targetFolder);
//   files.ListFolder(sourceFolder, ...);
//   helper.Finish(targetEntries, targetStatus);

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "engine/base_file.h"
#include "engine/thread_launch.h"

class ListingHelper {
public:
    // launcher starts the helper thread (LaunchThread when empty). When it cannot, Started() is
    // false and the helper must not be used.
    ListingHelper(CBaseFile& files, const FilterList& fileFilters, const FilterList& folderFilters,
                  const ThreadLauncher& launcher = nullptr);
    ~ListingHelper();  // ends the thread (after a listing in progress)
    ListingHelper(const ListingHelper&) = delete;
    ListingHelper& operator=(const ListingHelper&) = delete;

    bool Started() const { return thread_.joinable(); }
    // Why the thread could not be started (an errno); 0 when it runs.
    int StartError() const { return startError_; }

    // Begins listing folder. One listing at a time: each Start is followed by Finish.
    void Start(const std::string& folder);
    // Waits for the listing and hands its results over.
    void Finish(EntryQueue& entries, ListStatus& status);

private:
    void Run();

    CBaseFile& files_;
    const FilterList& fileFilters_;
    const FilterList& folderFilters_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::string folder_;
    EntryQueue entries_;
    ListStatus status_;
    bool pending_ = false;  // a folder waits to be listed
    bool done_ = false;     // its results are ready
    bool quit_ = false;
    int startError_ = 0;
    std::thread thread_;  // started once everything above exists
};
