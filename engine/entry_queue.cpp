#include "engine/entry_queue.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

void EntryQueue::Add(std::string_view path, const FindData& data) {
    const std::string_view name = data.name;
    // A path that ends in the item's name is kept as the text before it.
    const bool withName = !name.empty() && path.size() >= name.size() &&
                          path.substr(path.size() - name.size()) == name;
    const std::string_view text = withName ? path.substr(0, path.size() - name.size()) : path;
    if (runs_.empty() || runs_.back().withName != withName || runs_.back().text != text) {
        runs_.push_back({size_, std::string(text), withName});
    }
    if (size_ % BLOCK == 0) blocks_.push_back(std::make_unique<Block>());
    Block& block = *blocks_.back();
    // Real names are at most a few hundred bytes; 4096 of them never come near this.
    if (block.names.size() + name.size() > std::numeric_limits<uint32_t>::max()) {
        throw std::length_error("EntryQueue: names too long");
    }
    Record record;
    record.creationTime = data.creationTime;
    record.lastAccessTime = data.lastAccessTime;
    record.lastWriteTime = data.lastWriteTime;
    record.size = data.size;
    record.attributes = data.attributes;
    record.mode = data.mode;
    record.owner = data.owner;
    record.group = data.group;
    // Grown by doubling up to a full block, which then holds no spare room.
    if (block.records.size() == block.records.capacity()) {
        const size_t room = std::clamp<size_t>(block.records.size() * 2, 16, BLOCK);
        block.records.reserve(room);
        block.nameStarts.reserve(room);
    }
    block.records.push_back(record);
    block.nameStarts.push_back(static_cast<uint32_t>(block.names.size()));
    block.names.append(name);
    ++size_;
    if (size_ % BLOCK == 0) block.names.shrink_to_fit();
}

void EntryQueue::clear() {
    blocks_.clear();
    runs_.clear();
    size_ = 0;
}

FindData EntryQueue::Data(size_t i) const {
    const Record& record = At(i);
    FindData data;
    data.attributes = record.attributes;
    data.mode = record.mode;
    data.creationTime = record.creationTime;
    data.lastAccessTime = record.lastAccessTime;
    data.lastWriteTime = record.lastWriteTime;
    data.size = record.size;
    data.name = Name(i);
    data.owner = record.owner;
    data.group = record.group;
    return data;
}

const EntryQueue::PathRun& EntryQueue::RunOf(size_t i) const {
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
