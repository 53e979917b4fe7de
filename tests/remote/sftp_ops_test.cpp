// Each file operation on a real remote tree; the server runs here, so the result is checked on
// the local disk.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "tests/remote/sftp_test_support.h"

namespace {

using SftpOps = SftpTest;

// The tree holds one entry of each kind the client must tell apart, and every expected value was
// set on the local disk first. The listing is checked before single lookups, so a wrong attribute
// can be traced to ReadFolder or to Stat and Lstat.
TEST_F(SftpOps, ListingCarriesTheAttributesOfEveryEntry) {
    BuildTree(temp.Path("t"), {
                                  File("a.txt", "hello").Mode(0640).Mtime(1700000000),
                                  Folder("sub"),
                                  Link("link", "a.txt"),
                              });
    // chmod ignores the umask, so the folder has exactly 0750 whatever mask the test runs under.
    chmod(temp.Path("t/sub").c_str(), 0750);
    std::vector<RemoteEntry> entries;
    ASSERT_EQ(connection->ReadFolder(temp.Path("t"), entries), 0);
    // A server lists a folder in no promised order; sorting by name fixes the indexes below as
    // a.txt, link, sub.
    std::sort(entries.begin(), entries.end(),
              [](const RemoteEntry& a, const RemoteEntry& b) { return a.name < b.name; });
    // Exactly three: "." and ".." would make it five. It is an ASSERT because the checks below
    // index the vector.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "a.txt");
    // The mode word is split in two: 0100640 on disk must come back as type 0100000 (S_IFREG) and
    // mode 0640, with no type bits left in the mode.
    EXPECT_EQ(entries[0].type, S_IFREG);
    EXPECT_EQ(entries[0].mode, 0640u);
    EXPECT_EQ(entries[0].size, 5u);
    EXPECT_EQ(entries[0].mtime, 1700000000);
    EXPECT_EQ(entries[0].uid, getuid());
    EXPECT_EQ(entries[1].name, "link");
    // The listing describes the link itself, though its target is a regular file.
    EXPECT_EQ(entries[1].type, S_IFLNK);
    EXPECT_EQ(entries[2].name, "sub");
    EXPECT_EQ(entries[2].type, S_IFDIR);
    EXPECT_EQ(entries[2].mode, 0750u);

    RemoteEntry entry;
    // Stat follows the link to a.txt while Lstat stops at it. Both fill the same entry, so the
    // second call must overwrite the type left by the first.
    EXPECT_EQ(connection->Stat(temp.Path("t/link"), entry), 0);
    EXPECT_EQ(entry.type, S_IFREG);
    EXPECT_EQ(connection->Lstat(temp.Path("t/link"), entry), 0);
    EXPECT_EQ(entry.type, S_IFLNK);
    std::string linkText;
    EXPECT_EQ(connection->ReadLink(temp.Path("t/link"), linkText), 0);
    // The text comes back as it was stored, relative and not resolved against the folder.
    EXPECT_EQ(linkText, "a.txt");
}

// All cases share one tree and one connection and run in table order. SFTP version 3 has no status
// of its own for EEXIST, ENOTEMPTY, ENOTDIR or EISDIR, so these values cannot be the bare status
// of the reply.
TEST_F(SftpOps, EachOperationChangesTheTreeOrFailsWithTheLocalErrno) {
    BuildTree(temp.Path("t"), {File("a.txt", "a"), File("full/x", "x"), Folder("empty")});
    // The lambdas capture this string by reference, so it has to outlive the table.
    std::string t = temp.Path("t");
    struct Case {
        const char* what;
        // Returns 0 or an errno value. A case that joins two calls with || yields 0 only when both
        // succeed.
        std::function<int()> run;
        int error;
    };
    const Case cases[] = {
        {"list a missing folder",
         [&] {
             std::vector<RemoteEntry> entries;
             return connection->ReadFolder(t + "/missing", entries);
         },
         ENOENT},
        {"lstat a missing item",
         [&] {
             RemoteEntry entry;
             return connection->Lstat(t + "/missing", entry);
         },
         ENOENT},
        {"make a folder", [&] { return connection->MakeFolder(t + "/new", 0700); }, 0},
        {"make a folder over a file", [&] { return connection->MakeFolder(t + "/a.txt", 0755); },
         EEXIST},
        {"make a folder in a missing one",
         [&] { return connection->MakeFolder(t + "/missing/new", 0755); }, ENOENT},
        {"remove a full folder", [&] { return connection->RemoveFolder(t + "/full"); }, ENOTEMPTY},
        {"remove a file as a folder", [&] { return connection->RemoveFolder(t + "/a.txt"); },
         ENOTDIR},
        {"remove an empty folder", [&] { return connection->RemoveFolder(t + "/empty"); }, 0},
        {"remove a missing file", [&] { return connection->RemoveFile(t + "/missing"); }, ENOENT},
        {"remove a folder as a file", [&] { return connection->RemoveFile(t + "/full"); }, EISDIR},
        {"make a link", [&] { return connection->MakeLink("../a.txt", t + "/full/link"); }, 0},
        {"make a link over a file", [&] { return connection->MakeLink("x", t + "/a.txt"); },
         EEXIST},
        {"remove a link",
         [&] { return connection->MakeLink("gone", t + "/l") || connection->RemoveFile(t + "/l"); },
         0},
        {"read a file as a link",
         [&] {
             std::string text;
             // A regular file has no link text; the failure is expected as EIO, not as the EINVAL
             // that readlink gives locally.
             return connection->ReadLink(t + "/a.txt", text);
         },
         EIO},
        {"set a mode", [&] { return connection->SetMode(t + "/a.txt", 0604); }, 0},
        {"set times", [&] { return connection->SetTimes(t + "/a.txt", 1600000000, 1600000001); },
         0},
        {"set times before 1970", [&] { return connection->SetTimes(t + "/a.txt", 0, -1); },
         EOVERFLOW},
        {"set the mode of a missing file",
         [&] { return connection->SetMode(t + "/missing", 0600); }, ENOENT},
        {"rename a missing file", [&] { return connection->Rename(t + "/missing", t + "/b"); },
         ENOENT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.run(), c.error);
    }
    // 0700 has no group or other bits, so a common umask such as 022 cannot change it: 0700 & ~022
    // is still 0700.
    EXPECT_EQ(ModeOf(t + "/new"), 0700);
    EXPECT_FALSE(PathExists(t + "/empty"));
    // The link pointed at a name that does not exist, so RemoveFile had to act on the link and not
    // on its target.
    EXPECT_FALSE(PathExists(t + "/l"));
    // "../a.txt" is resolved from the folder that holds the link, so full/link leads to t/a.txt.
    EXPECT_EQ(ReadFileText(t + "/full/link"), "a");
    EXPECT_EQ(ModeOf(t + "/a.txt"), 0604);
    // The second argument of SetTimes is the modification time, in whole seconds. The later call
    // with -1 was refused and must not have disturbed it.
    EXPECT_EQ(MtimeNsOf(t + "/a.txt"), 1600000001LL * 1'000'000'000);
    EXPECT_EQ(ReadFileText(t + "/a.txt"), "a");
    // A refused operation is still an answer from the server and must not count as a lost
    // connection.
    EXPECT_FALSE(connection->Lost());
}

// The server runs as the test's own user, so the expected outcome depends on who runs the test:
// root may give a file away, others may not.
TEST_F(SftpOps, OwnerChangesWhereTheRemoteUserMay) {
    WriteFileText(temp.Path("owned"), "x");
    int error = connection->SetOwner(temp.Path("owned"), 65534, 65534);
    struct stat status {};
    ASSERT_EQ(lstat(temp.Path("owned").c_str(), &status), 0);
    if (getuid() == 0) {
        EXPECT_EQ(error, 0);
        EXPECT_EQ(status.st_uid, 65534u);
        EXPECT_EQ(status.st_gid, 65534u);
    } else {
        // A local chown would fail with EPERM, but SFTP has a single "permission denied" status,
        // which is expected as EACCES.
        EXPECT_EQ(error, EACCES);
        EXPECT_EQ(status.st_uid, getuid());
    }
}

}  // namespace
