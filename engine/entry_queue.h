#pragma once
// The items of a listing, held compactly: a huge folder is listed whole before the analysis can
// pair it, so each item costs a fixed record of its values and the bytes of its name, in blocks
// that never move (growing never holds two copies). An item's path is kept once for every run of
// consecutive items that share it (a folder listing: one for all; a tree: one per stretch of a
// folder).
//
//   EntryQueue entries;
//   entries.push_back({"/data/", data});     // the file layers append items
//   for (const FileEntry& e : entries) ...   // each read back as a FileEntry (a copy)
//   std::string_view name = entries.Name(i); // or its parts without copying

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/find_data.h"

// One listed item. For ListFolder, path is the listed folder's path (the item's own name is in
// data.name); for ListTree, the item's full path.
struct FileEntry {
    std::string path;
    FindData data;
};

class EntryQueue {
public:
    template <typename T>
    struct Arrow {  // what operator-> of a by-value iterator points at
        T value;
        const T* operator->() const { return &value; }
    };
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FileEntry;
        using difference_type = std::ptrdiff_t;
        using pointer = Arrow<FileEntry>;
        using reference = FileEntry;
        const_iterator() = default;
        const_iterator(const EntryQueue* queue, size_t index) : queue_(queue), index_(index) {}
        FileEntry operator*() const { return (*queue_)[index_]; }
        Arrow<FileEntry> operator->() const { return {(*queue_)[index_]}; }
        FileEntry operator[](difference_type n) const { return *(*this + n); }
        const_iterator& operator++() { return *this += 1; }
        const_iterator& operator--() { return *this -= 1; }
        const_iterator operator++(int) { return Step(1); }
        const_iterator operator--(int) { return Step(-1); }
        const_iterator& operator+=(difference_type n) {
            index_ = static_cast<size_t>(static_cast<difference_type>(index_) + n);
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.index_) - static_cast<difference_type>(b.index_);
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.index_ <=> b.index_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }

    private:
        const_iterator Step(difference_type n) {
            const_iterator before = *this;
            *this += n;
            return before;
        }
        const EntryQueue* queue_ = nullptr;
        size_t index_ = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    EntryQueue() = default;
    EntryQueue(EntryQueue&&) noexcept = default;
    EntryQueue& operator=(EntryQueue&&) noexcept = default;
    EntryQueue(const EntryQueue&) = delete;
    EntryQueue& operator=(const EntryQueue&) = delete;

    void push_back(const FileEntry& entry) { Add(entry.path, entry.data); }
    void Add(std::string_view path, const FindData& data);

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear();

    // Item i as a whole (a copy).
    FileEntry operator[](size_t i) const;
    FindData Data(size_t i) const;
    // Its parts, without copying; valid while the queue is unchanged.
    std::string_view Name(size_t i) const {
        const Block& block = *blocks_[i / BLOCK];
        const size_t at = i % BLOCK;
        const size_t start = block.nameStarts[at];
        const size_t end =
            at + 1 < block.nameStarts.size() ? block.nameStarts[at + 1] : block.names.size();
        return {block.names.data() + start, end - start};
    }
    uint32_t Attributes(size_t i) const { return At(i).attributes; }
    std::string Path(size_t i) const;
    // The text that item i's path is made of: the whole path, or (withName) the part before the
    // item's name, its folder in a tree listing.
    std::string_view PathText(size_t i, bool& withName) const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
    // The values of FindData but its name.
    struct Record {
        FileTime creationTime;
        FileTime lastAccessTime;
        FileTime lastWriteTime;
        uint64_t size;
        uint32_t attributes;
        uint32_t mode;
        uint32_t owner;
        uint32_t group;
    };
    static_assert(sizeof(Record) == 48);
    static constexpr size_t BLOCK = 4096;  // items per block
    // The names apart from the records: sorting by name reads only them.
    struct Block {
        std::vector<Record> records;
        std::vector<uint32_t> nameStarts;  // where each name starts in names; it ends where the
        std::string names;                 // next one starts
    };
    // The items from first on (up to the next run) share one path text.
    struct PathRun {
        size_t first;
        std::string text;
        bool withName;
    };

    const Record& At(size_t i) const { return blocks_[i / BLOCK]->records[i % BLOCK]; }
    const PathRun& RunOf(size_t i) const;

    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<PathRun> runs_;
    size_t size_ = 0;
};
