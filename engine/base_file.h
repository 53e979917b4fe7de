#pragma once
// The file-system interface of the engine. Every file-system action of the analysis and of the
// sync workers goes through it; an operation that needs another one calls it through the
// interface, so that a derived class (a fault-injecting test layer) sees those calls too.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/entry_queue.h"
#include "engine/sync_operation.h"
#include "platform/find_data.h"
#include "platform/message_target.h"

// Whether a listing could read its folder. A folder that cannot be opened or read is reported
// apart from an empty one, so that the analysis never plans deletions because of it.
struct ListFailure {
    std::string folder;  // ends in '/'
    int error = 0;       // errno
};
struct ListStatus {
    bool readable = true;
    int error = 0;             // errno of the first failure
    std::string failedFolder;  // the folder that could not be read
    // Every folder that could not be read, in listing order (ListTree may meet several).
    std::vector<ListFailure> failures;
    // A listed folder holds temporary files of interrupted copies (never listed themselves).
    bool leftovers = false;
    // Items that the filters do not hide but that are not listed, because their names have the
    // form of the copies' temporary files without being one (engine/copy_leftover.h): their
    // paths, in listing order.
    std::vector<std::string> reservedNames;
    // The file system (st_dev) of the listed folder itself; 0 when not known.
    uint64_t device = 0;

    // Notes a folder that could not be read (errno error): the first one also as the status's.
    void NoteUnreadable(const std::string& folder, int error) {
        if (readable) {
            readable = false;
            this->error = error;
            failedFolder = folder;
        }
        failures.push_back({folder, error});
    }
};

// Path types of GetPathType.
constexpr int PATH_MISSING = 0;
constexpr int PATH_FILE = 1;
constexpr int PATH_FOLDER = 2;

class CBaseFile {
public:
    virtual ~CBaseFile() = default;

    virtual bool RemoveFile(const std::string& path) = 0;
    // path without a trailing '/'.
    virtual bool RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                                  const FilterList& folderFilters) = 0;
    // templatePath may be null; with one, the new folder takes the template folder's mode.
    virtual bool MakeFolder(const std::string* templatePath, const std::string& path) = 0;
    virtual bool CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                             const MessageTargetPtr& progressWindow) = 0;
    virtual bool MoveItem(const std::string& sourcePath, const std::string& targetPath) = 0;
    virtual bool SetAttributes(const std::string& path, const uint32_t& attributes) = 0;
    // Stores the attributes (INVALID_FILE_ATTRIBUTES when the query fails) and returns them.
    virtual uint32_t GetAttributes(const std::string& path, uint32_t& attributes) = 0;
    virtual bool SetTimes(const std::string& path, const FileTime* creationTime,
                          const FileTime* lastAccessTime, const FileTime* lastWriteTime) = 0;
    virtual bool GetTimes(const std::string& path, FileTime* creationTime, FileTime* lastAccessTime,
                          FileTime* lastWriteTime) = 0;
    // folder must end in '/'. status (optional) tells whether the folder could be read. The
    // analysis lists on several threads at once, so both listings must be safe to call so.
    virtual bool ListFolder(const std::string& folder, EntryQueue& entries,
                            const FilterList& fileFilters, const FilterList& folderFilters,
                            ListStatus* status = nullptr) = 0;
    virtual bool ListTree(const std::string& folder, EntryQueue& entries,
                          const FilterList& fileFilters, const FilterList& folderFilters,
                          ListStatus* status = nullptr) = 0;
    // PATH_FOLDER, PATH_FILE or PATH_MISSING.
    virtual int GetPathType(const std::string& path) = 0;
    // False with errno telling why.
    virtual bool MakePath(const std::string& path) = 0;
};
