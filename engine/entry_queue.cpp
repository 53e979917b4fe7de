/*
 * Packs listed items into blocks of 4096 and decodes them again on demand. Add writes each item as
 * a byte sequence whose field order the readers must follow exactly, since nothing in the bytes
 * marks where a field begins except the item's start offset. Values skips the name and hands the
 * rest to Attributes or Data, while paths come from a separate list of runs searched by index.
 * Items are only appended, so a block's base time and kind table stay valid for the items already
 * written.
 */
#include "engine/entry_queue.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace {

// The tag byte that follows an item's name.
constexpr unsigned KIND_BITS = 0x3F;  // the index of the item's kind in its block's table, or
// Kinds in the table have indexes 0 to 62, so 63 is free to act as the marker.
constexpr unsigned OWN_KIND = 0x3F;   // this: the kind follows the tag
constexpr unsigned NO_CREATION_TIME = 0x40;
constexpr size_t MAX_KINDS = OWN_KIND;  // table entries per block

void AppendNumber(std::string& bytes, uint64_t value) {
    // 64 bits at 7 per byte need at most 10 bytes. 300 becomes 0xAC 0x02: the low 7 bits with the
    // continuation bit set, then 2.
    char buffer[10];
    size_t length = 0;
    while (value >= 0x80) {
        buffer[length++] = static_cast<char>((value & 0x7F) | 0x80);
        value >>= 7;
    }
    buffer[length++] = static_cast<char>(value);
    bytes.append(buffer, length);
}

// a - b as a number that is small when the two are close, either way round; exact for any two
// values (the difference wraps as unsigned arithmetic does, and Add undoes it).
uint64_t TimeDifference(uint64_t a, uint64_t b) {
    const uint64_t difference = a - b;
    // Moves the sign to the lowest bit, so a small negative difference stays short: 0 gives 0, -1
    // gives 1, +1 gives 2, -2 gives 3.
    return (difference << 1) ^ (0 - (difference >> 63));
}
uint64_t AddDifference(uint64_t b, uint64_t number) {
    return b + ((number >> 1) ^ (0 - (number & 1)));
}

}  // namespace

void EntryQueue::Add(std::string_view path, const FindData& data) {
    const std::string_view name = data.name;
    // A path that ends in the item's name is kept as the text before it.
    const bool withName = !name.empty() && path.size() >= name.size() &&
                          path.substr(path.size() - name.size()) == name;
    const std::string_view text = withName ? path.substr(0, path.size() - name.size()) : path;
    // Only the latest run is compared, so a text that returns after another one starts a new run.
    if (runs_.empty() || runs_.back().withName != withName || runs_.back().text != text) {
        runs_.push_back({size_, std::string(text), withName});
    }
    if (size_ % BLOCK == 0) {
        blocks_.push_back(std::make_unique<Block>());
        blocks_.back()->baseTime = data.lastWriteTime;
    }
    Block& block = *blocks_.back();
    // Real names are at most a few hundred bytes; 4096 of them never come near this.
    if (block.bytes.size() + name.size() + 64 > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("EntryQueue: names too long");
    }
    // Grown by doubling up to a full block, which then holds no spare room.
    if (block.starts.size() == block.starts.capacity()) {
        // Capacity goes 16, 32, 64 and so on to 4096; the lower bound also covers the empty
        // vector.
        block.starts.reserve(std::clamp<size_t>(block.starts.size() * 2, 16, BLOCK));
    }
    block.starts.push_back(static_cast<uint32_t>(block.bytes.size()));
    std::string& bytes = block.bytes;
    AppendNumber(bytes, name.size());
    bytes.append(name);
    const Kind kind{data.attributes, data.mode, data.owner, data.group};
    const auto known = std::find(block.kinds.begin(), block.kinds.end(), kind);
    size_t index = static_cast<size_t>(known - block.kinds.begin());
    if (known == block.kinds.end()) {
        if (block.kinds.size() < MAX_KINDS) {
            block.kinds.push_back(kind);
        } else {
            index = OWN_KIND;
        }
    }
    // A creation time of 0 gets a flag instead of a number, because its difference from a real
    // modification time would take many bytes.
    bytes.push_back(static_cast<char>(index | (data.creationTime == 0 ? NO_CREATION_TIME : 0)));
    if (index == OWN_KIND) {
        // Attributes come first so that Attributes() can stop after one number.
        for (uint32_t value : {kind.attributes, kind.mode, kind.owner, kind.group}) {
            AppendNumber(bytes, value);
        }
    }
    AppendNumber(bytes, data.size);
    // Must precede the other two times, which can only be decoded once this one is known.
    AppendNumber(bytes, TimeDifference(data.lastWriteTime, block.baseTime));
    if (data.creationTime != 0) {
        AppendNumber(bytes, TimeDifference(data.creationTime, data.lastWriteTime));
    }
    AppendNumber(bytes, TimeDifference(data.lastAccessTime, data.lastWriteTime));
    ++size_;
    if (size_ % BLOCK == 0) {
        bytes.shrink_to_fit();
        block.kinds.shrink_to_fit();
    }
}

void EntryQueue::clear() {
    blocks_.clear();
    runs_.clear();
    size_ = 0;
    // Block numbering restarts at 0, so a stale count would make ReleaseBefore skip the new
    // blocks.
    released_ = 0;
}

void EntryQueue::ReleaseBefore(size_t i) {
    // Only whole blocks go: with i = 5000 block 0 is freed, and block 1 waits until i reaches
    // 8192. The emptied slots stay in the vector so that i / BLOCK still finds the right block.
    while (released_ < blocks_.size() && (released_ + 1) * BLOCK <= i) {
        blocks_[released_++].reset();
    }
}

const char* EntryQueue::Values(size_t i, const Block*& block) const {
    block = blocks_[i / BLOCK].get();
    const char* at = block->bytes.data() + block->starts[i % BLOCK];
    // ReadNumber also moves at to the name's first byte, so adding the length lands on the tag.
    const size_t length = ReadNumber(at);
    return at + length;
}

uint32_t EntryQueue::Attributes(size_t i) const {
    const Block* block = nullptr;
    const char* at = Values(i, block);
    const unsigned index = static_cast<unsigned char>(*at++) & KIND_BITS;
    if (index != OWN_KIND) return block->kinds[index].attributes;
    return static_cast<uint32_t>(ReadNumber(at));
}

FindData EntryQueue::Data(size_t i) const {
    const Block* block = nullptr;
    const char* at = Values(i, block);
    const unsigned tag = static_cast<unsigned char>(*at++);
    const unsigned index = tag & KIND_BITS;
    FindData data;
    if (index != OWN_KIND) {
        const Kind& kind = block->kinds[index];
        data.attributes = kind.attributes;
        data.mode = kind.mode;
        data.owner = kind.owner;
        data.group = kind.group;
    } else {
        for (uint32_t* value : {&data.attributes, &data.mode, &data.owner, &data.group}) {
            *value = static_cast<uint32_t>(ReadNumber(at));
        }
    }
    data.size = ReadNumber(at);
    data.lastWriteTime = AddDifference(block->baseTime, ReadNumber(at));
    if (!(tag & NO_CREATION_TIME))
        data.creationTime = AddDifference(data.lastWriteTime, ReadNumber(at));
    data.lastAccessTime = AddDifference(data.lastWriteTime, ReadNumber(at));
    data.name = Name(i);
    return data;
}

const EntryQueue::PathRun& EntryQueue::RunOf(size_t i) const {
    // Finds the first run that starts after i; the one before it covers i. With runs starting at
    // 0, 10 and 25, item 12 stops at 25 and gets the run from 10. The first run starts at item 0,
    // so a valid i always has a run before the result.
    auto after =
        std::upper_bound(runs_.begin(), runs_.end(), i,
                         [](size_t index, const PathRun& run) { return index < run.first; });
    return *(after - 1);
}

std::string_view EntryQueue::PathText(size_t i, bool& withName) const {
    const PathRun& run = RunOf(i);
    withName = run.withName;
    return run.text;
}

std::string EntryQueue::Path(size_t i) const {
    bool withName = false;
    const std::string_view text = PathText(i, withName);
    std::string path(text);
    if (withName) path.append(Name(i));
    return path;
}

FileEntry EntryQueue::operator[](size_t i) const {
    return {Path(i), Data(i)};
}
