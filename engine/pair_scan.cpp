#include "engine/pair_scan.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "engine/name_order.h"
#include "log/log_stream.h"
#include "platform/file_info.h"
#include "platform/freed_memory.h"
#include "platform/posix_acl.h"
#include "platform/system_error.h"
#include "platform/text.h"

bool PairScanner::SortedItems::Holds(std::string_view name) const {
    auto at = std::lower_bound(
        order.begin(), order.end(), name,
        [&](uint32_t item, std::string_view n) { return ByKeyThenBytes(entries.Name(item), n); });
    return at != order.end() && entries.Name(*at) == name;
}

// Pairs the items of one kind (files or folders) of both sides, one key at a time, so that only
// the matches of one key are held. sourceOther and targetOther are the items of the other kind,
// to tell where an item of one kind takes the exact name of one of the other.
class PairScanner::Pairing {
public:
    Pairing(SortedItems source, SortedItems target, SortedItems sourceOther,
            SortedItems targetOther)
        : source_(source), target_(target), sourceOther_(sourceOther), targetOther_(targetOther) {}

    // The matches of the next key, in pass order; false after the last key.
    bool Next(std::vector<Match>& matches) {
        matches.clear();
        size_t& s = s_;
        size_t& t = t_;
        if (s == source_.size() && t == target_.size()) return false;
        const int order = s == source_.size()   ? 1
                          : t == target_.size() ? -1
                                                : CompareKeys(source_.Name(s), target_.Name(t));
        const size_t sEnd = order <= 0 ? GroupEnd(source_, s) : s;
        const size_t tEnd = order >= 0 ? GroupEnd(target_, t) : t;
        // Both groups are in byte order: a merge pairs the equal names and keeps that order.
        size_t loneSource = 0;
        size_t loneTarget = 0;
        size_t unpairedSources = 0;
        size_t unpairedTargets = 0;
        while (s < sEnd || t < tEnd) {
            Match& match = matches.emplace_back();
            if (t == tEnd || (s < sEnd && source_.Name(s) < target_.Name(t))) {
                // An item whose exact name an item of the other kind holds on the other side is
                // never paired by its folded name: the two take each other's place.
                match.source = source_.order[s++];
                match.displaces = targetOther_.Holds(source_.entries.Name(match.source));
                if (!match.displaces) {
                    loneSource = matches.size() - 1;
                    ++unpairedSources;
                }
            } else if (s == sEnd || target_.Name(t) < source_.Name(s)) {
                match.target = target_.order[t++];
                match.replaced = sourceOther_.Holds(target_.entries.Name(match.target));
                if (!match.replaced) {
                    loneTarget = matches.size() - 1;
                    ++unpairedTargets;
                }
            } else {
                match.source = source_.order[s++];
                match.target = target_.order[t++];
            }
        }
        if (unpairedSources == 1 && unpairedTargets == 1) {
            // "Photos" and "PHOTOS": the pair takes the source item's place.
            matches[loneSource].target = matches[loneTarget].target;
            matches.erase(matches.begin() + static_cast<long>(loneTarget));
        }
        return true;
    }

private:
    static size_t GroupEnd(const SortedItems& items, size_t start) {
        size_t end = start + 1;
        while (end < items.size() && CompareKeys(items.Name(end), items.Name(start)) == 0) ++end;
        return end;
    }

    SortedItems source_, target_, sourceOther_, targetOther_;
    size_t s_ = 0;
    size_t t_ = 0;
};

namespace {

// After this many items of a listing are freed, their pages are given back (the listing was
// most often made on a listing thread, whose heap nothing else takes from).
constexpr size_t RETURN_EVERY_ITEMS = 1 << 16;

std::string Join(std::string_view folder, std::string_view name) {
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
            for (std::vector<uint32_t>* order : {&side->files, &side->folders}) {
                std::erase_if(*order, [&](uint32_t item) {
                    return side->entries.Name(item) == excludedName_;
                });
            }
        }
    }
    if (target.status.leftovers) leftoverFolders_.push_back(pair.targetFolder);
    if (probe_) targetTimes_ = probe_->For(pair.targetFolder, target.status.device);
    const size_t visible = source.files.size() + source.folders.size();
    const bool deleting = (pair.options & OPT_DELETE_SURPLUS) && source.status.readable;
    if (pair.attributes) AddFolderAttributes(pair);
    FilePass(pair, source, target, deleting);
    FolderPass(pair, source, target, deleting, queue);
    if (source.entries.size() + target.entries.size() >= RETURN_EVERY_ITEMS) {
        source = {};
        target = {};
        ReturnFreedMemory();
    }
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

void PairScanner::FilePass(const FolderPair& pair, const FolderListing& source,
                           const FolderListing& target, bool deleting) {
    Pairing pairing({source.entries, source.files}, {target.entries, target.files},
                    {source.entries, source.folders}, {target.entries, target.folders});
    std::vector<Match> matches;
    std::vector<uint32_t> surplus;
    while (pairing.Next(matches)) {
        for (const Match& match : matches) {
            if (match.source != NONE && match.target != NONE) {
                FindData item = source.entries.Data(match.source);
                Compare(pair, item, target.entries.Data(match.target));
            } else if (match.source != NONE) {
                FindData item = source.entries.Data(match.source);
                // A target folder in the way goes just before the copy that takes its place.
                if (deleting && match.displaces) AddDeletion(item.name, OP_DELETE_FOLDER);
                byteTotal_ += item.size;
                AddRecord(CMP_MISSING, OP_SYNC_FILE, item, nullptr);
            } else if (!match.replaced) {
                surplus.push_back(match.target);  // else deleted before the folder replacing it
            }
        }
    }
    if (!deleting) return;
    for (uint32_t t : surplus) AddDeletion(target.entries.Name(t), OP_DELETE_FILE);
}

void PairScanner::FolderPass(const FolderPair& pair, const FolderListing& source,
                             const FolderListing& target, bool deleting,
                             std::deque<FolderPair>& queue) {
    auto pairing = [&] {
        return Pairing({source.entries, source.folders}, {target.entries, target.folders},
                       {source.entries, source.files}, {target.entries, target.files});
    };
    // The subtrees of the new folders are listed ahead, in the order they are turned into
    // records: a second pairing runs ahead of the pass to find them.
    Pairing ahead = pairing();
    std::vector<Match> aheadMatches;
    size_t aheadAt = 0;
    std::deque<ListingPool::Ticket> trees;
    auto listTreesAhead = [&] {
        while (trees.size() < pool_.Window(ListingPool::TREES)) {
            if (aheadAt == aheadMatches.size()) {
                aheadAt = 0;
                if (!ahead.Next(aheadMatches)) return;
                continue;
            }
            const Match& match = aheadMatches[aheadAt++];
            if (match.source != NONE && match.target == NONE) {
                trees.push_back(
                    pool_.Add(ListingPool::TREES,
                              Join(pair.sourceFolder, source.entries.Name(match.source)) + "/"));
            }
        }
    };
    Pairing pass = pairing();
    std::vector<Match> matches;
    std::vector<uint32_t> surplus;
    while (pass.Next(matches)) {
        for (const Match& match : matches) {
            listTreesAhead();
            if (match.source != NONE && match.target != NONE) {
                const std::string_view sourceName = source.entries.Name(match.source);
                const std::string_view targetName = target.entries.Name(match.target);
                // Each side under its own listed name: on a case-sensitive file system the
                // folded key may name no folder at all.
                FolderPair& next = queue.emplace_back(
                    FolderPair{Join(pair.sourceFolder, sourceName) + "/",
                               Join(pair.targetFolder, targetName) + "/", pair.options, nullptr});
                if (pair.options & CMP_ATTRIBUTES) {
                    FindData item = source.entries.Data(match.source);
                    if (FolderAttributesDiffer(next, item, target.entries.Data(match.target))) {
                        next.attributes = std::make_shared<const FindData>(std::move(item));
                    }
                }
            } else if (match.source != NONE) {
                FindData item = source.entries.Data(match.source);
                // A target file in the way goes just before the folder that takes its place.
                if (deleting && match.displaces) AddDeletion(item.name, OP_DELETE_FILE);
                const ListingPool::Ticket tree = trees.front();
                trees.pop_front();
                AddNewFolder(item, tree);
            } else if (!match.replaced) {
                surplus.push_back(match.target);  // else deleted before the file replacing it
            }
        }
    }
    if (!deleting) return;
    for (uint32_t t : surplus) AddDeletion(target.entries.Name(t), OP_DELETE_FOLDER);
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
    struct Folders {
        SharedFolder source;
        SharedFolder target;
    };
    std::unordered_map<std::string_view, Folders> known;
    std::string_view lastText;
    Folders* last = nullptr;  // most items follow one of their own folder
    EntryQueue& items = listing.entries;
    for (size_t i = 0; i < items.size(); ++i) {
        // What has become records is given back as the records grow: a huge new folder is not
        // held twice, as its listing and as its records.
        items.ReleaseBefore(i);
        if (i > 0 && i % RETURN_EVERY_ITEMS == 0) ReturnFreedMemory();
        bool withName = false;
        const std::string_view path = items.PathText(i, withName);
        const std::string_view text = path.substr(0, path.rfind('/') + 1);
        if (!last || text.data() != lastText.data() || text.size() != lastText.size()) {
            auto [at, added] = known.try_emplace(text);
            if (added) {
                at->second.source = SharedFolder(text);
                at->second.target =
                    SharedFolder(targetBase + std::string(text.substr(base.size())));
            }
            last = &at->second;
            lastText = text;
        }
        const bool isFolder = items.Attributes(i) & FILE_ATTRIBUTE_DIRECTORY;
        SyncOperation& op = Append(CMP_MISSING, isFolder ? OP_CREATE_FOLDER : OP_SYNC_FILE);
        op.sourceEntry = items.Data(i);
        if (!isFolder) byteTotal_ += op.sourceEntry.size;
        op.sourcePath.BorrowName(last->source, &op.sourceEntry.name);
        op.targetPath.BorrowName(last->target, &op.sourceEntry.name);
    }
    if (items.size() >= RETURN_EVERY_ITEMS) {
        items.clear();
        ReturnFreedMemory();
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

void PairScanner::AddDeletion(std::string_view name, uint32_t operation) {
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
