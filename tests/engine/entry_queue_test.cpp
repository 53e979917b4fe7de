// The compact listing: every item reads back exactly as it was added, whatever its name and
// path, across the blocks it is held in.
#include "engine/entry_queue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Derives each number from the seed by its own formula, so a field read back from another's place
// shows up: seed 1 gives attributes 8, mode 1, creationTime 3, lastWriteTime 1048576, size 1000003
// and group 5.
FindData Item(std::string name, uint64_t seed) {
    FindData data;
    data.attributes = static_cast<uint32_t>(seed * 7 + 1);
    // The divisor is octal, 4095 in decimal, so the mode stays within 0 to 4094 and starts again
    // at 0 for seed 4095.
    data.mode = static_cast<uint32_t>(seed % 07777);
    data.creationTime = seed * 3;
    data.lastAccessTime = UINT64_MAX - seed;
    data.lastWriteTime = seed << 20;
    data.size = seed * 1000003;
    data.name = std::move(name);
    data.owner = UINT32_MAX - static_cast<uint32_t>(seed);
    data.group = static_cast<uint32_t>(seed) * 5;
    return data;
}

// Uses EXPECT rather than ASSERT, so one bad item reports each field that differs.
void ExpectSame(const FileEntry& read, const FileEntry& added) {
    EXPECT_EQ(read.path, added.path);
    const FindData& a = read.data;
    const FindData& b = added.data;
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.attributes, b.attributes);
    EXPECT_EQ(a.mode, b.mode);
    EXPECT_EQ(a.creationTime, b.creationTime);
    EXPECT_EQ(a.lastAccessTime, b.lastAccessTime);
    EXPECT_EQ(a.lastWriteTime, b.lastWriteTime);
    EXPECT_EQ(a.size, b.size);
    EXPECT_EQ(a.owner, b.owner);
    EXPECT_EQ(a.group, b.group);
}

}  // namespace

TEST(EntryQueue, EveryItemReadsBackAsAdded) {
    struct Case {
        const char* what;
        std::vector<FileEntry> items;
    };
    std::vector<FileEntry> folder;  // one folder's items, over several blocks
    for (int i = 0; i < 10000; ++i) folder.push_back({"/data/photos/", Item(std::to_string(i), i)});
    std::vector<FileEntry> tree;  // a tree: full paths, folders resumed after their subfolders
    for (int i = 0; i < 5000; ++i) {
        // The folder changes with every item: 0 goes to /t/, 1 to /t/sub/, 2 to /t/sub/deeper/,
        // and 3 is back in /t/.
        const std::string dir = i % 3 == 0 ? "/t/" : i % 3 == 1 ? "/t/sub/" : "/t/sub/deeper/";
        tree.push_back({dir + "item" + std::to_string(i), Item("item" + std::to_string(i), i)});
    }
    // Values most items share, a few that differ, and times equal, unknown (0) or far apart.
    std::vector<FileEntry> shared;
    for (int i = 0; i < 9000; ++i) {
        // The fixed seed gives all items the same size, attributes and group, and a lastWriteTime
        // of 7340032 to start from.
        FindData data = Item("s" + std::to_string(i), 7);
        data.owner = static_cast<uint32_t>(i % 97 == 0 ? i : 1000);
        data.mode = i % 5 == 0 ? 0755 : 0644;
        // This and the access time use lastWriteTime before it is moved below, so the order of
        // these lines matters.
        data.creationTime = i % 2 == 0 ? 0 : data.lastWriteTime + static_cast<uint64_t>(i);
        data.lastAccessTime = i % 3 == 0 ? data.lastWriteTime : static_cast<uint64_t>(i);
        // Item 0 takes the first branch, which avoids a division by zero. For item 1 the sum wraps
        // around to 7340031, two below its creationTime.
        data.lastWriteTime += i % 4 == 0 ? 0 : UINT64_MAX / static_cast<uint64_t>(i);
        shared.push_back({"/s/", data});
    }
    // The explicit length keeps the zero byte inside the name; the ninth byte is the literal's own
    // terminating zero.
    const std::string odd("a\0b\x01\xff\n c", 9);
    const std::string longName(100000, 'x');
    const Case cases[] = {
        {"empty", {}},
        {"one folder", folder},
        {"a tree", tree},
        {"shared and differing values", shared},
        {"odd bytes", {{"/d/", Item(odd, 1)}, {"/d/" + odd, Item(odd, 2)}, {"/d/", Item("ok", 3)}}},
        {"a very long name", {{"/d/", Item(longName, 1)}, {"/d/" + longName, Item(longName, 2)}}},
        {"empty names and paths", {{"", Item("", 1)}, {"/x/", Item("", 2)}, {"", Item("n", 3)}}},
        {"a path that ends in the name but is no folder of it",
         {{"abc", Item("bc", 1)}, {"bc", Item("bc", 2)}, {"/f/", Item("f", 3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntryQueue queue;
        for (const FileEntry& item : c.items) queue.push_back(item);
        // A wrong size ends the test here, before positions in the queue are used to index
        // c.items.
        ASSERT_EQ(queue.size(), c.items.size());
        EXPECT_EQ(queue.empty(), c.items.empty());
        size_t i = 0;
        for (const FileEntry& read : queue) {
            ExpectSame(read, c.items[i]);
            EXPECT_EQ(queue.Name(i), c.items[i].data.name);
            EXPECT_EQ(queue.Attributes(i), c.items[i].data.attributes);
            EXPECT_EQ(queue.Path(i), c.items[i].path);
            ++i;
        }
        EXPECT_EQ(i, c.items.size());
        // Reads the last item directly, without walking there; on an empty list size() - 1 would
        // wrap around.
        if (!c.items.empty()) ExpectSame(queue[c.items.size() - 1], c.items.back());
        queue.clear();
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(queue.begin(), queue.end());
    }
}

// A tree's items name the folder they are in, the text before their name.
TEST(EntryQueue, TreeItemsTellTheirFolder) {
    EntryQueue queue;
    queue.push_back({"/t/a", Item("a", 1)});
    queue.push_back({"/t/a/b", Item("b", 2)});
    queue.push_back({"/t/c", Item("c", 3)});
    // "/t/" does not end in "d", so the whole path comes back and withName is false.
    queue.push_back({"/t/", Item("d", 4)});  // a folder listing's item: the path is the folder
    const std::vector<std::pair<std::string, bool>> expected = {
        {"/t/", true}, {"/t/a/", true}, {"/t/", true}, {"/t/", false}};
    for (size_t i = 0; i < queue.size(); ++i) {
        // Declared anew for each item, so no answer carries over from the one before.
        bool withName = false;
        EXPECT_EQ(queue.PathText(i, withName), expected[i].first) << i;
        EXPECT_EQ(withName, expected[i].second) << i;
    }
}
