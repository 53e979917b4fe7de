#pragma once
// A disk layer for the sync workers that fails chosen changes by path with a chosen errno and
// goes to the disk with every other change:
//
//   FailingDisk::Faults faults{{"/t/b.txt", EIO}};
//   SyncOnce(src, dst, options, 4, true, false, nullptr, FailingDisk::Layer(faults));

#include <cerrno>
#include <map>
#include <memory>
#include <string>

#include "engine/disk_file.h"
#include "engine/sync_file_layer.h"

class FailingDisk : public CDiskFile {
public:
    using Faults = std::map<std::string, int>;  // target path -> errno

    explicit FailingDisk(Faults faults) : faults_(std::move(faults)) {}

    // A layer factory for the workers: each gets a FailingDisk with the same faults.
    static SyncFileLayer Layer(Faults faults) {
        return [faults] { return std::make_unique<FailingDisk>(faults); };
    }

    bool RemoveFile(const std::string& path) override {
        if (Faulty(path)) return false;
        return CDiskFile::RemoveFile(path);
    }
    bool RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                          const FilterList& folderFilters) override {
        if (Faulty(path)) return false;
        return CDiskFile::RemoveFolderTree(path, fileFilters, folderFilters);
    }
    bool MakeFolder(const std::string* templatePath, const std::string& path) override {
        if (Faulty(path)) return false;
        return CDiskFile::MakeFolder(templatePath, path);
    }
    bool CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                     const MessageTargetPtr& progressWindow) override {
        if (Faulty(targetPath)) return false;
        return CDiskFile::CopyOneFile(sourcePath, targetPath, progressWindow);
    }
    bool SetTimes(const std::string& path, const FileTime* creationTime,
                  const FileTime* lastAccessTime, const FileTime* lastWriteTime) override {
        if (Faulty(path)) return false;
        return CDiskFile::SetTimes(path, creationTime, lastAccessTime, lastWriteTime);
    }
    bool CarryMode(const std::string& path, const FindData& source,
                   const std::string& sourcePath) override {
        if (Faulty(path)) return false;
        return CDiskFile::CarryMode(path, source, sourcePath);
    }

private:
    // Whether path is to fail; its errno then stands in LastFailure.
    bool Faulty(const std::string& path) {
        const auto fault = faults_.find(path);
        if (fault == faults_.end()) return false;
        Fail(fault->second);
        return true;
    }

    Faults faults_;
};
