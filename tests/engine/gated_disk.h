#pragma once
// A disk layer for tests whose listing of one folder waits until the test lets it go on, so a
// test can act while an analysis is known to be in the middle of its scan.
//
//   auto disk = std::make_shared<GatedDisk>(temp.Dir("src/a"));
//   SyncEngine engine(disk);
//   engine.StartAnalysis(...);
//   disk->WaitUntilReached();   // the scan waits in src/a/
//   ...
//   disk->Open();

#include <condition_variable>
#include <mutex>
#include <set>
#include <string>

#include "engine/disk_file.h"

// A disk layer whose listing of one folder waits until the test lets it go on.
class GatedDisk : public CDiskFile {
public:
    explicit GatedDisk(std::string gate) : gate_(std::move(gate)) {}

    bool ListFolder(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                    const FilterList& folderFilters, ListStatus* status) override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            listed_.insert(folder);
            if (folder == gate_) {
                reached_ = true;
                changed_.notify_all();
                changed_.wait(lock, [&] { return opened_; });
            }
        }
        return CDiskFile::ListFolder(folder, entries, fileFilters, folderFilters, status);
    }

    void WaitUntilReached() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return reached_; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(mutex_);
        opened_ = true;
        changed_.notify_all();
    }
    bool Listed(const std::string& folder) {
        std::lock_guard<std::mutex> lock(mutex_);
        return listed_.count(folder) > 0;
    }

private:
    std::string gate_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reached_ = false;
    bool opened_ = false;
    std::set<std::string> listed_;
};
