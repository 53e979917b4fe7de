// The records' paths: made from and turned into text like a string, shared by the records of one
// folder, and valid in every copy of a record, also after the record it was copied from is gone.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "engine/operation_path.h"
#include "engine/sync_operation.h"
#include "tests/engine/analysis_harness.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

TEST(OperationPath, IsMadeFromTextAndTurnedBackIntoIt) {
    struct Case {
        const char* text;
        const char* folder;
        const char* name;
    };
    const Case cases[] = {
        {"/data/photos/a.jpg", "/data/photos/", "a.jpg"},
        {"/a", "/", "a"},
        {"/data/", "/data/", ""},
        {"relative", "", "relative"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const OperationPath path = std::string(c.text);
        EXPECT_EQ(std::string(path), c.text);
        EXPECT_EQ(path.Folder().Text(), c.folder) << c.text;
        EXPECT_EQ(path.Name(), c.name) << c.text;
        EXPECT_EQ(path.size(), std::string(c.text).size());
        EXPECT_EQ(path.empty(), std::string(c.text).empty());
        EXPECT_TRUE(path == std::string_view(c.text));
        EXPECT_EQ("<" + path + ">", std::string("<") + c.text + ">");
        std::ostringstream out;
        out << path;
        EXPECT_EQ(out.str(), c.text);
    }
    EXPECT_FALSE(OperationPath("/a/b") == std::string_view("/a/c"));
    EXPECT_FALSE(OperationPath("/a/b") == std::string_view("/a/"));
    EXPECT_TRUE(OperationPath(SharedFolder("/x/"), "y") == OperationPath("/x/y"));
}

TEST(OperationPath, CopiesOfARecordTakeTheNameFromTheirOwnEntry) {
    auto original = std::make_unique<SyncOperation>();
    original->sourceEntry.name = "a rather long name, beyond any short string.txt";
    const SharedFolder source("/src/folder/");
    original->sourcePath.BorrowName(source, &original->sourceEntry.name);
    original->targetPath.BorrowName(SharedFolder("/dst/"), &original->sourceEntry.name);
    original->operation = OP_SYNC_FILE;

    SyncOperation copied = *original;
    SyncOperation assigned;
    assigned = *original;
    SyncOperation moved = SyncOperation(*original);
    original.reset();  // the record the others came from is gone
    for (const SyncOperation* op : {&copied, &assigned, &moved}) {
        EXPECT_EQ(std::string(op->sourcePath),
                  "/src/folder/a rather long name, beyond any short string.txt");
        EXPECT_EQ(std::string(op->targetPath),
                  "/dst/a rather long name, beyond any short string.txt");
        EXPECT_TRUE(op->sourcePath.Borrows(&op->sourceEntry.name));
        EXPECT_EQ(op->operation, OP_SYNC_FILE);
    }
    // A path taken out of a record holds its name itself.
    const OperationPath alone = copied.sourcePath;
    copied.sourceEntry.name = "changed";
    EXPECT_EQ(std::string(copied.sourcePath), "/src/folder/changed");
    EXPECT_EQ(std::string(alone), "/src/folder/a rather long name, beyond any short string.txt");
}

TEST(OperationList, RecordsKeepTheirPlaceWhileTheListGrowsAndCopyOut) {
    OperationList list;
    SyncOperation& first = list.emplace_back();
    first.targetPath = std::string("/t/0");
    for (int i = 1; i < 2000; ++i) list.emplace_back().targetPath = "/t/" + std::to_string(i);
    EXPECT_EQ(&first, &list[0]);
    EXPECT_EQ(list.size(), 2000u);
    const std::vector<SyncOperation> copy = list;
    list.clear();
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(copy.size(), 2000u);
    size_t i = 0;
    for (const SyncOperation& op : copy)
        EXPECT_EQ(std::string(op.targetPath), "/t/" + std::to_string(i++));
}

// Planned copies hold each folder's text once, on each side, and take their names from their
// source entries: a folder of new files costs its records and one text per side. A target item
// under another name ('G' for 'g') keeps that name.
TEST(OperationList, PlannedRecordsShareTheirFoldersAndNames) {
    TempDataFolder data;
    TempFolder temp;
    std::vector<TreeEntry> files;
    for (int i = 0; i < 50; ++i) files.push_back(File("new/sub/f" + std::to_string(i)));
    files.push_back(File("g"));
    BuildTree(temp.Path("src"), files);
    BuildTree(temp.Path("dst"), {File("G", "older")});
    const AnalysisOutcome outcome =
        RunAnalysisOnce({temp.Path("src"), temp.Path("dst"), CMP_SIZE, {}, {}});
    ASSERT_EQ(outcome.operations.size(), 53u);
    const SyncOperation& g = outcome.operations[0];
    EXPECT_EQ(std::string(g.sourcePath), temp.Path("src/g"));
    EXPECT_TRUE(g.sourcePath.Borrows(&g.sourceEntry.name));
    EXPECT_EQ(std::string(g.targetPath), temp.Path("dst/G"));  // the target's own name
    EXPECT_FALSE(g.targetPath.Borrows(&g.sourceEntry.name));
    const SyncOperation& first = outcome.operations[3];
    for (size_t i = 3; i < outcome.operations.size(); ++i) {
        const SyncOperation& op = outcome.operations[i];
        EXPECT_EQ(op.sourcePath.Folder().Text().data(), first.sourcePath.Folder().Text().data());
        EXPECT_EQ(op.targetPath.Folder().Text().data(), first.targetPath.Folder().Text().data());
        EXPECT_TRUE(op.sourcePath.Borrows(&op.sourceEntry.name));
        EXPECT_TRUE(op.targetPath.Borrows(&op.sourceEntry.name));
        EXPECT_EQ(std::string(op.targetPath), temp.Path("dst/new/sub/") + op.sourceEntry.name);
    }
}
