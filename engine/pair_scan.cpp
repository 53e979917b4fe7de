#include "engine/pair_scan.h"

#include <algorithm>
#include <utility>

#include "engine/name_order.h"
#include "log/log_stream.h"
#include "platform/file_info.h"
#include "platform/posix_acl.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace {

void EraseNamed(std::vector<FindData>& items, const std::string& name) {
    std::erase_if(items, [&](const FindData& item) { return item.name == name; });
}

// Whether items (sorted as above) hold one named exactly `name`.
bool HoldsName(const std::vector<FindData>& items, const std::string& name) {
    auto at = std::lower_bound(
        items.begin(), items.end(), name,
        [](const FindData& item, const std::string& n) { return ByKeyThenBytes(item.name, n); });
    return at != items.end() && at->name == name;
}

size_t GroupEnd(const std::vector<FindData>& items, size_t start) {
    size_t end = start + 1;
    while (end < items.size() && CompareKeys(items[end].name, items[start].name) == 0) ++end;
    return end;
}

}  // namespace

// Pairs the items of one kind (files or folders) of both sides, each sorted by key and then by
// bytes. sourceOther and targetOther are the items of the other kind, to tell where an item of
// one kind takes the exact name of one of the other.
std::vector<PairScanner::Match> PairScanner::PairByName(std::vector<FindData>& source,
                                                        std::vector<FindData>& target,
                                                        const std::vector<FindData>& sourceOther,
                                                        const std::vector<FindData>& targetOther) {
    std::vector<Match> matches;
    matches.reserve(source.size() + target.size());
    size_t s = 0;
    size_t t = 0;
    while (s < source.size() || t < target.size()) {
        const int order = s == source.size()   ? 1
                          : t == target.size() ? -1
                                               : CompareKeys(source[s].name, target[t].name);
        const size_t sEnd = order <= 0 ? GroupEnd(source, s) : s;
        const size_t tEnd = order >= 0 ? GroupEnd(target, t) : t;
        // Both groups are in byte order: a merge pairs the equal names and keeps that order.
        size_t loneSource = 0;
        size_t loneTarget = 0;
        size_t unpairedSources = 0;
        size_t unpairedTargets = 0;
        while (s < sEnd || t < tEnd) {
            Match& match = matches.emplace_back();
            if (t == tEnd || (s < sEnd && source[s].name < target[t].name)) {
                // An item whose exact name an item of the other kind holds on the other side is
                // never paired by its folded name: the two take each other's place.
                match.source = &source[s++];
                match.displaces = HoldsName(targetOther, match.source->name);
                if (!match.displaces) {
                    loneSource = matches.size() - 1;
                    ++unpairedSources;
                }
            } else if (s == sEnd || target[t].name < source[s].name) {
                match.target = &target[t++];
                match.replaced = HoldsName(sourceOther, match.target->name);
                if (!match.replaced) {
                    loneTarget = matches.size() - 1;
                    ++unpairedTargets;
                }
            } else {
                match.source = &source[s++];
                match.target = &target[t++];
            }
        }
        if (unpairedSources == 1 && unpairedTargets == 1) {
            // "Photos" and "PHOTOS": the pair takes the source item's place.
            matches[loneSource].target = matches[loneTarget].target;
            matches.erase(matches.begin() + static_cast<long>(loneTarget));
        }
    }
    return matches;
}

namespace {

std::string Join(const std::string& folder, const std::string& name) {
    std::string path;
    path.reserve(folder.size() + name.size() + 1);
    path.append(folder).append(name);
    return path;
}

}  // namespace

static bool FolderAttributesDiffer(const FolderPair& pair, FindData source, const FindData& target);

PairScanner::PairScanner(CBaseFile& files, const FilterList& fileFilters,
                         const FilterList& folderFilters, OperationList& list, LogStream* log,
                         const ListingSetup& listing)
    : fileFilters_(fileFilters),
      folderFilters_(folderFilters),
      list_(list),
      log_(log),
      pool_(files, fileFilters, folderFilters, listing) {}

PairScanner::~PairScanner() = default;

void PairScanner::ExcludeTargetItem(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return;
    excludedFolder_ = path.substr(0, slash + 1);
    excludedName_ = path.substr(slash + 1);
}

// Hands the first pairs of the queue that are not yet being listed to the pool, as many as it
// lists ahead.
void PairScanner::ListAhead(const std::deque<FolderPair>& queue) {
    auto assumed = [&](const std::string& folder) {
        return std::find(assumedEmpty_.begin(), assumedEmpty_.end(), folder) != assumedEmpty_.end();
    };
    const size_t wanted = std::min(queue.size(), pool_.Window(ListingPool::FOLDERS) / 2);
    while (ahead_.size() < wanted) {
        const FolderPair& pair = queue[ahead_.size()];
        PairListing& listing = ahead_.emplace_back();
        listing.source = !assumed(pair.sourceFolder);
        listing.target = !assumed(pair.targetFolder);
        if (listing.source)
            listing.sourceTicket = pool_.Add(ListingPool::FOLDERS, pair.sourceFolder);
        if (listing.target)
            listing.targetTicket = pool_.Add(ListingPool::FOLDERS, pair.targetFolder);
    }
}

void PairScanner::TakeListing(bool listed, const ListingPool::Ticket& ticket,
                              FolderListing& listing) {
    if (listed) pool_.Take(ticket, listing);
    ReportFailures(listing.status);
}

size_t PairScanner::ScanNext(std::deque<FolderPair>& queue) {
    if (!Ready() || queue.empty()) return 0;
    ListAhead(queue);
    const FolderPair pair = std::move(queue.front());
    queue.pop_front();
    const PairListing listing = ahead_.front();
    ahead_.pop_front();
    // Shared by every record of this pair.
    sourceFolder_ = SharedFolder(pair.sourceFolder);
    targetFolder_ = SharedFolder(pair.targetFolder);
    FolderListing source;
    FolderListing target;
    TakeListing(listing.source, listing.sourceTicket, source);
    TakeListing(listing.target, listing.targetTicket, target);
    if (!excludedFolder_.empty() && pair.targetFolder == excludedFolder_) {
        for (FolderListing* side : {&source, &target}) {
            EraseNamed(side->files, excludedName_);
            EraseNamed(side->folders, excludedName_);
        }
    }
    if (target.status.leftovers) leftoverFolders_.push_back(pair.targetFolder);
    if (probe_) targetTimes_ = probe_->For(pair.targetFolder, target.status.device);
    const size_t visible = source.files.size() + source.folders.size();
    // Both pairings before either pass: the passes move the source entries into the records.
    std::vector<Match> files =
        PairByName(source.files, target.files, source.folders, target.folders);
    std::vector<Match> folders =
        PairByName(source.folders, target.folders, source.files, target.files);
    const bool deleting = (pair.options & OPT_DELETE_SURPLUS) && source.status.readable;
    if (pair.attributes) AddFolderAttributes(pair);
    FilePass(pair, files, deleting);
    FolderPass(pair, folders, deleting, queue);
    return visible;
}

void PairScanner::ReportFailures(const ListStatus& status) {
    for (const ListFailure& failure : status.failures) {
        ++unreadableFolders_;
        RedLine("无法读取目录:" + failure.folder + "  " + SystemErrorText(failure.error));
    }
    // Neither synchronised nor deleted: the name is that of a copy's temporary file.
    for (const std::string& path : status.reservedNames) {
        ++reservedNames_;
        RedLine("名称与复制临时文件的格式相同,已跳过:" + path);
    }
}

void PairScanner::FilePass(const FolderPair& pair, std::vector<Match>& matches, bool deleting) {
    std::vector<const FindData*> surplus;
    for (Match& match : matches) {
        if (match.source && match.target) {
            Compare(pair, *match.source, *match.target);
        } else if (match.source) {
            // A target folder in the way goes just before the copy that takes its place.
            if (deleting && match.displaces) AddDeletion(match.source->name, OP_DELETE_FOLDER);
            byteTotal_ += match.source->size;
            AddRecord(CMP_MISSING, OP_SYNC_FILE, *match.source, nullptr);
        } else if (!match.replaced) {
            surplus.push_back(match.target);  // else deleted before the folder that replaces it
        }
    }
    if (!deleting) return;
    for (const FindData* t : surplus) AddDeletion(t->name, OP_DELETE_FILE);
}

void PairScanner::FolderPass(const FolderPair& pair, std::vector<Match>& matches, bool deleting,
                             std::deque<FolderPair>& queue) {
    // The subtrees of the new folders are listed ahead, in the order they are turned into records.
    std::deque<ListingPool::Ticket> trees;
    size_t treesAdded = 0;
    auto listTreesAhead = [&](size_t from) {
        for (size_t i = std::max(from, treesAdded);
             i < matches.size() && trees.size() < pool_.Window(ListingPool::TREES); ++i) {
            treesAdded = i + 1;
            const Match& match = matches[i];
            if (match.source && !match.target) {
                trees.push_back(pool_.Add(ListingPool::TREES,
                                          Join(pair.sourceFolder, match.source->name) + "/"));
            }
        }
    };
    std::vector<const FindData*> surplus;
    for (size_t i = 0; i < matches.size(); ++i) {
        Match& match = matches[i];
        listTreesAhead(i);
        if (match.source && match.target) {
            // Each side under its own listed name: on a case-sensitive file system the folded
            // key may name no folder at all.
            FolderPair& next = queue.emplace_back(FolderPair{
                Join(pair.sourceFolder, match.source->name) + "/",
                Join(pair.targetFolder, match.target->name) + "/", pair.options, nullptr});
            if ((pair.options & CMP_ATTRIBUTES) &&
                FolderAttributesDiffer(next, *match.source, *match.target)) {
                next.attributes = std::make_shared<const FindData>(std::move(*match.source));
            }
        } else if (match.source) {
            // A target file in the way goes just before the folder that takes its place.
            if (deleting && match.displaces) AddDeletion(match.source->name, OP_DELETE_FILE);
            const ListingPool::Ticket tree = trees.front();
            trees.pop_front();
            AddNewFolder(*match.source, tree);
        } else if (!match.replaced) {
            surplus.push_back(match.target);  // else deleted before the file that replaces it
        }
    }
    if (!deleting) return;
    for (const FindData* t : surplus) {
        AddDeletion(t->name, OP_DELETE_FOLDER);
    }
}

// The creation times as the comparison sees them: recorded ones preferred, and equal when either
// side has none (a target on a file system that cannot record one has none).
static bool CreationTimesDiffer(const FolderPair& pair, const FindData& source,
                                const FindData& target) {
    bool recordable = true;
    FileTime targetTime =
        ResolveCreationTime(Join(pair.targetFolder, target.name), target.creationTime, &recordable);
    if (!recordable) targetTime = 0;
    return source.creationTime != 0 && targetTime != 0 && source.creationTime != targetTime;
}

// Attributes under the mask (the source's word is masked for the record), then the permission
// mode: rwx of owner, group and others and the sticky bit; the set-id bits as a copy leaves
// them, which is the source's only where the target has the source's owner and group. A link
// has no mode of its own.
static bool AttributesDiffer(FindData& source, const FindData& target) {
    const bool link = (source.attributes | target.attributes) & FILE_ATTRIBUTE_REPARSE_POINT;
    source.attributes &= ATTRIBUTE_COMPARE_MASK;
    if (source.attributes != (target.attributes & ATTRIBUTE_COMPARE_MASK)) return true;
    if (link) return false;
    if ((source.mode ^ target.mode) & 01777) return true;
    const bool ownerKept = source.owner == target.owner && source.group == target.group;
    return (target.mode & 06000) != (ownerKept ? source.mode & 06000 : 0);
}

// A folder's mode and ACLs (access and default). pair: the pair of the two folders themselves.
static bool FolderAttributesDiffer(const FolderPair& pair, FindData source,
                                   const FindData& target) {
    if (AttributesDiffer(source, target)) return true;
    auto withoutSlash = [](const std::string& folder) {
        return folder.substr(0, folder.size() - 1);
    };
    return PosixAclsDiffer(withoutSlash(pair.sourceFolder), withoutSlash(pair.targetFolder),
                           ACL_BOTH);
}

// A file's attributes and mode, then, where those agree, its access ACL (two look-ups by path; a
// link has none).
static bool FileAttributesDiffer(const FolderPair& pair, FindData& source, const FindData& target) {
    const bool link = (source.attributes | target.attributes) & FILE_ATTRIBUTE_REPARSE_POINT;
    if (AttributesDiffer(source, target)) return true;
    return !link && PosixAclsDiffer(Join(pair.sourceFolder, source.name),
                                    Join(pair.targetFolder, target.name), ACL_ACCESS);
}

// The first difference in the order size, modification time, creation time, attributes,
// access time decides; times are compared at the precision the target keeps them. Two things
// are outside that order, so that one run leaves the item equal under the options compared:
//
//   - the item's type: a link where the source has a file (or the reverse) is replaced by a
//     copy under every option set, even one that compares nothing; its mode and size say
//     nothing about the item of the other type. A copy that the order planned already stays,
//     else the type counts as an attribute difference (the link attribute 0x400 differs).
//   - a mode change carries no time: when the access time differs too, a time change follows.
void PairScanner::Compare(const FolderPair& pair, FindData& source, const FindData& target) {
    const uint32_t options = pair.options;
    const bool typeDiffers = (source.attributes ^ target.attributes) & FILE_ATTRIBUTE_REPARSE_POINT;
    uint32_t result = 0;
    uint32_t operation = 0;
    bool creationResolved = false;
    auto resolveSourceCreation = [&] {
        if (creationResolved) return;
        source.creationTime =
            ResolveCreationTime(Join(pair.sourceFolder, source.name), source.creationTime);
        creationResolved = true;
    };
    // A link's time of 0 is not known (a remote folder whose server cannot set a link's own
    // times lists none): it compares equal, else every run would copy the link again.
    const bool link = (source.attributes & target.attributes) & FILE_ATTRIBUTE_REPARSE_POINT;
    auto timesDiffer = [&](FileTime a, FileTime b, const TimeUnit& unit) {
        if (link && (a == 0 || b == 0)) return false;
        return !SameTime(a, b, unit);
    };
    auto accessTimeDiffers = [&] {
        return (options & CMP_ACCESS_TIME) &&
               timesDiffer(source.lastAccessTime, target.lastAccessTime, targetTimes_.lastAccess);
    };
    if ((options & CMP_SIZE) && source.size != target.size) {
        result = CMP_SIZE;
        operation = OP_SYNC_FILE;
    } else if ((options & CMP_WRITE_TIME) &&
               timesDiffer(source.lastWriteTime, target.lastWriteTime, targetTimes_.lastWrite)) {
        result = CMP_WRITE_TIME;
        operation = OP_SYNC_FILE;
    } else if ((options & CMP_CREATION_TIME) &&
               (resolveSourceCreation(), CreationTimesDiffer(pair, source, target))) {
        result = CMP_CREATION_TIME;
        operation = OP_SYNC_FILE;
    } else if (typeDiffers) {
        result = CMP_ATTRIBUTES;
        operation = OP_SYNC_FILE;
    } else if ((options & CMP_ATTRIBUTES) && FileAttributesDiffer(pair, source, target)) {
        result = CMP_ATTRIBUTES;
        operation = OP_SYNC_ATTRIBUTES;
    } else if (accessTimeDiffers()) {
        result = CMP_ACCESS_TIME;
        operation = OP_SYNC_TIME;
        resolveSourceCreation();  // the record carries the creation time to set
    }
    if (!operation) return;
    if (operation == OP_SYNC_FILE) byteTotal_ += source.size;
    if (operation == OP_SYNC_ATTRIBUTES && accessTimeDiffers()) {
        resolveSourceCreation();
        FindData timed = source;  // the first record takes the source entry
        AddRecord(result, operation, source, &target.name);
        AddRecord(CMP_ACCESS_TIME, OP_SYNC_TIME, timed, &target.name);
        return;
    }
    AddRecord(result, operation, source, &target.name);
}

void PairScanner::AddNewFolder(FindData& folder, const ListingPool::Ticket& tree) {
    const SyncOperation& created = AddRecord(CMP_MISSING, OP_CREATE_FOLDER, folder, nullptr);
    const std::string base = created.sourcePath.str() + "/";
    const std::string targetBase = created.targetPath.str() + "/";

    FolderListing listing;
    TakeListing(true, tree, listing);
    // Each folder of the subtree once on both sides, for all the records in it.
    std::vector<SharedFolder> sources(listing.treeFolders.size());
    std::vector<SharedFolder> targets(listing.treeFolders.size());
    for (TreeItem& item : listing.treeItems) {
        SharedFolder& source = sources[item.folder];
        SharedFolder& target = targets[item.folder];
        if (source.empty()) {
            const std::string& text = listing.treeFolders[item.folder];
            source = SharedFolder(text);
            target = SharedFolder(targetBase + text.substr(base.size()));
        }
        const bool isFolder = item.data.attributes & FILE_ATTRIBUTE_DIRECTORY;
        if (!isFolder) byteTotal_ += item.data.size;
        SyncOperation& op = Append(CMP_MISSING, isFolder ? OP_CREATE_FOLDER : OP_SYNC_FILE);
        op.sourceEntry = std::move(item.data);
        op.sourcePath.BorrowName(source, &op.sourceEntry.name);
        op.targetPath.BorrowName(target, &op.sourceEntry.name);
    }
}

// The pair's own folders: the record keeps the folder bit, which tells the executor that what is
// planned inside waits for it.
void PairScanner::AddFolderAttributes(const FolderPair& pair) {
    SyncOperation& op = Append(CMP_ATTRIBUTES, OP_SYNC_ATTRIBUTES);
    op.sourceEntry = *pair.attributes;
    op.sourcePath = pair.sourceFolder.substr(0, pair.sourceFolder.size() - 1);
    op.targetPath = pair.targetFolder.substr(0, pair.targetFolder.size() - 1);
}

void PairScanner::AddDeletion(const std::string& name, uint32_t operation) {
    SyncOperation& op = Append(CMP_MISSING, operation);
    op.targetPath = OperationPath(targetFolder_, name);
    ++plannedDeletions_;
}

// A record for a source item of the current pair: its paths take the item's name (the target's
// own name when it differs), their folders are the pair's.
const SyncOperation& PairScanner::AddRecord(uint32_t compareResult, uint32_t operation,
                                            FindData& source, const std::string* targetName) {
    SyncOperation& op = Append(compareResult, operation);
    op.sourceEntry = std::move(source);
    op.sourcePath.BorrowName(sourceFolder_, &op.sourceEntry.name);
    if (targetName && *targetName != op.sourceEntry.name) {
        op.targetPath = OperationPath(targetFolder_, *targetName);
    } else {
        op.targetPath.BorrowName(targetFolder_, &op.sourceEntry.name);
    }
    return op;
}

SyncOperation& PairScanner::Append(uint32_t compareResult, uint32_t operation) {
    SyncOperation& op = list_.emplace_back();
    op.compareResult = compareResult;
    op.operation = operation;
    return op;
}

void PairScanner::RedLine(const std::string& text) {
    if (!log_) return;
    WriteTimedLine(log_, "RGB(255,0,0)", text);
}
