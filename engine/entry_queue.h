#pragma once
// The items of a listing, held compactly: a huge folder is listed whole before the analysis can
// pair it, so each item costs only the bytes that tell it apart. An item is kept as its name and
// its values packed into a few bytes (the size and the times as variable-length numbers, the
// times relative to one another, attributes, mode, owner and group as one of the few
// combinations its block has met), in blocks that never move (growing never holds two copies).
// An item's path is kept once for every run of consecutive items that share it (a folder
// listing: one for all; a tree: one per stretch of a folder).
//
//   EntryQueue entries;
//   entries.push_back({"/data/", data});     // the file layers append items
//   for (const FileEntry& e : entries) ...   // each read back as a FileEntry (a copy)
//   std::string_view name = entries.Name(i); // or its parts without copying
//   entries.ReleaseBefore(i);                // a reader that is done with the items before i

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
    // Frees the blocks that hold only items before i: a reader that goes through the queue once
    // gives back what it has read. Those items must not be read again; the rest keep their index.
    void ReleaseBefore(size_t i);

    // Item i as a whole (a copy).
    FileEntry operator[](size_t i) const;
    FindData Data(size_t i) const;
    // Its parts, without copying; valid while the queue is unchanged.
    std::string_view Name(size_t i) const {
        const Block& block = *blocks_[i / BLOCK];
        const char* at = block.bytes.data() + block.starts[i % BLOCK];
        const size_t length = ReadNumber(at);
        return {at, length};
    }
    uint32_t Attributes(size_t i) const;
    std::string Path(size_t i) const;
    // The text that item i's path is made of: the whole path, or (withName) the part before the
    // item's name, its folder in a tree listing.
    std::string_view PathText(size_t i, bool& withName) const;

    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

private:
    // What most items of a folder share: one entry of its block's table stands for it.
    struct Kind {
        uint32_t attributes;
        uint32_t mode;
        uint32_t owner;
        uint32_t group;
        bool operator==(const Kind&) const = default;
    };
    static constexpr size_t BLOCK = 4096;  // items per block
    // An item's bytes: the name's length and the name (first: sorting by name reads only them),
    // a tag byte (which kind of the table, whether the creation time is 0), the kind itself when
    // the table has no room for it, the size, the modification time as the difference from the
    // block's first, and the creation and access times as differences from the modification time.
    struct Block {
        std::vector<uint32_t> starts;  // where each item's bytes start
        std::string bytes;
        std::vector<Kind> kinds;
        FileTime baseTime = 0;  // the modification time of the block's first item
    };
    // The items from first on (up to the next run) share one path text.
    struct PathRun {
        size_t first;
        std::string text;
        bool withName;
    };

    // A number of 7 bits per byte, low bits first; advances at past it.
    static uint64_t ReadNumber(const char*& at) {
        auto byte = static_cast<unsigned char>(*at++);
        if (byte < 0x80) return byte;
        uint64_t value = byte & 0x7F;
        for (unsigned shift = 7;; shift += 7) {
            byte = static_cast<unsigned char>(*at++);
            value |= static_cast<uint64_t>(byte & 0x7F) << shift;
            if (byte < 0x80) return value;
        }
    }
    // The item's bytes after its name, and the block that holds them.
    const char* Values(size_t i, const Block*& block) const;
    const PathRun& RunOf(size_t i) const;

    std::vector<std::unique_ptr<Block>> blocks_;
    std::vector<PathRun> runs_;
    size_t size_ = 0;
    size_t released_ = 0;  // blocks freed by ReleaseBefore
};
