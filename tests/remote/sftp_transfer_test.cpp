// Writing files with several requests in flight, reading them back, and the atomic replacement.
#include <sys/stat.h>

#include "tests/remote/sftp_test_support.h"

namespace {

using SftpTransfer = SftpTest;

// Makes repeatable bytes with a linear congruential generator: the same size and seed give the
// same data, another seed gives other data. Blocks that are lost, swapped or written twice then
// show up in a comparison, which a constant fill would hide. The unsigned arithmetic wraps modulo
// 2^32 by design.
std::string Pattern(size_t size, unsigned seed) {
    std::string data(size, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat quickly; the
        // lowest one merely alternates.
        c = static_cast<char>(x >> 24);
    }
    return data;
}

// Stops at the first failed Write and returns its errno. The last piece is cut to what remains:
// 65537 bytes in pieces of 4096 make 16 full pieces and one of a single byte. Empty data makes no
// call.
int WriteInPieces(SftpConnection::Writer& writer, const std::string& data, size_t piece) {
    for (size_t at = 0; at < data.size(); at += piece) {
        if (int error = writer.Write(data.data() + at, std::min(piece, data.size() - at))) {
            return error;
        }
    }
    return 0;
}

// Returns what arrived before the end or the first failure, so the data alone does not prove
// success: the caller must look at *error, which is set on every path.
std::string ReadAll(SftpConnection& connection, const std::string& path, size_t piece, int* error) {
    std::unique_ptr<SftpConnection::Reader> reader;
    *error = connection.OpenRead(path, reader);
    std::string data;
    if (*error) return data;
    std::string buffer(piece, '\0');
    // Read gives a byte count, 0 at the end of the file, or a negated errno.
    while (long got = reader->Read(buffer.data(), buffer.size())) {
        if (got < 0) {
            *error = static_cast<int>(-got);
            break;
        }
        // A read may fill just part of the buffer; the rest still holds bytes of an earlier round
        // and must not be appended.
        data.append(buffer, 0, static_cast<size_t>(got));
    }
    return data;
}

TEST_F(SftpTransfer, WrittenFilesArriveWholeAndReadBackTheSame) {
    // Sizes around the request size, and pieces smaller and larger than a request.
    const struct {
        // The empty file is created and closed without a Write. The largest, 3145728 bytes in
        // pieces of 100000, ends with a piece of 45728, so pieces and requests do not line up.
        size_t size, piece;
    } cases[] = {{0, 1000}, {1, 1}, {65536, 65536}, {65537, 4096}, {3 << 20, 100000}};
    unsigned seed = 0;
    for (auto [size, piece] : cases) {
        SCOPED_TRACE("size " + std::to_string(size) + " in pieces of " + std::to_string(piece));
        // The seed numbers the file and also varies its content, so data from another case cannot
        // pass. The first case leaves f1 behind for the check after the loop.
        std::string path = temp.Path("f" + std::to_string(++seed));
        std::string data = Pattern(size, seed);
        std::unique_ptr<SftpConnection::Writer> writer;
        ASSERT_EQ(connection->Create(path, 0600, writer), 0);
        EXPECT_EQ(WriteInPieces(*writer, data, piece), 0);
        EXPECT_EQ(writer->Sync(), 0);
        EXPECT_EQ(writer->Close(), 0);
        // Read from the local disk first, so an error in the writer cannot be hidden by a matching
        // one in the reader.
        EXPECT_EQ(ReadFileText(path), data);
        EXPECT_EQ(ModeOf(path) & 0700, 0600);
        int error = -1;
        EXPECT_EQ(ReadAll(*connection, path, piece, &error), data);
        EXPECT_EQ(error, 0);
    }
    std::unique_ptr<SftpConnection::Writer> writer;
    // Create never opens an existing file; even the empty f1 is refused.
    EXPECT_EQ(connection->Create(temp.Path("f1"), 0600, writer), EEXIST);
    int error = 0;
    ReadAll(*connection, temp.Path("missing"), 10, &error);
    EXPECT_EQ(error, ENOENT);
}

// Finish gives the written file its owner, mode and times before the fsync and the close: the
// mode exactly (no umask), set-id bits only with the owner, and times that version 3 cannot
// carry refused while the file is still closed.
TEST_F(SftpTransfer, FinishGivesOwnerModeAndTimesThenClosesTheFile) {
    const uid_t other = 65534;
    const struct {
        const char* name;
        bool setOwner;
        uid_t uid;
        uint32_t mode, modeWithoutOwner;
        int64_t mtime;
        int error;
        // In the last case 1 << 33 is 8589934592, above the 4294967295 that an unsigned 32-bit
        // field holds. Finish refuses it before applying the ending, so the file keeps the 0600
        // from Create.
        uint32_t expectedMode;
    } cases[] = {
        {"plain", false, 0, 0644, 0644, 1'000'000'000, 0, 0644},
        {"read-only", false, 0, 0444, 0444, 1'500'000'000, 0, 0444},
        {"executable with owner", true, other, 0755, 0755, 2'000'000'000, 0, 0755},
        {"set-id bits with owner", true, other, 04755, 0755, 1'234'567'890, 0, 04755},
        {"time beyond 32 bits", false, 0, 0644, 0644, int64_t{1} << 33, EOVERFLOW, 0600},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = temp.Path(c.name);
        std::unique_ptr<SftpConnection::Writer> writer;
        ASSERT_EQ(connection->Create(path, 0600, writer), 0);
        ASSERT_EQ(writer->Write("content", 7), 0);
        SftpConnection::Writer::Ending ending;
        ending.setOwner = c.setOwner;
        ending.uid = c.uid;
        ending.gid = c.uid;
        ending.mode = c.mode;
        ending.modeWithoutOwner = c.modeWithoutOwner;
        // This time fits in 32 bits, so only mtime can cause the overflow.
        ending.atime = 1'000'000'000;
        ending.mtime = c.mtime;
        ending.sync = true;
        // The owner's error is reported apart from the result. Starting at -1 shows that Finish
        // sets it even when it refuses the times.
        int ownerError = -1;
        EXPECT_EQ(writer->Finish(ending, ownerError), c.error);
        EXPECT_EQ(ownerError, 0);
        // After a refused Finish, Close repeats that error instead of EBADF, so a caller that
        // checks only Close still learns of it.
        EXPECT_EQ(writer->Close(), c.error != 0 ? c.error : EBADF);  // closed already
        EXPECT_EQ(ReadFileText(path), "content");
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        // The mask keeps the set-id bits. Linux clears them on chown, so 04755 survives only when
        // the mode is set after the owner.
        EXPECT_EQ(st.st_mode & 07777, c.expectedMode);
        if (c.error == 0) {
            EXPECT_EQ(st.st_mtime, c.mtime);
        }
        if (c.setOwner) {
            EXPECT_EQ(st.st_uid, c.uid);
        }
        // The handle is closed: the server lets the file go.
        EXPECT_EQ(connection->RemoveFile(path), 0);
    }
}

// A plain version 3 rename is defined to fail when the target exists, so success here needs a
// replacing rename. The new content is shorter than the old, so a leftover tail would show.
TEST_F(SftpTransfer, RenameReplacesAnExistingFile) {
    WriteFileText(temp.Path("final"), "old content");
    std::unique_ptr<SftpConnection::Writer> writer;
    ASSERT_EQ(connection->Create(temp.Path(".final.tmp"), 0644, writer), 0);
    ASSERT_EQ(writer->Write("new", 3), 0);
    // Sync comes before the rename so that the final name never points at data that has not
    // reached the disk.
    ASSERT_EQ(writer->Sync(), 0);
    ASSERT_EQ(writer->Close(), 0);
    EXPECT_EQ(connection->Rename(temp.Path(".final.tmp"), temp.Path("final")), 0);
    EXPECT_EQ(ReadFileText(temp.Path("final")), "new");
    EXPECT_FALSE(PathExists(temp.Path(".final.tmp")));
}

// Other calls between the pieces of a write, and a copy from one remote file into another over
// the one connection: the requests in flight and libssh's own calls share the channel.
TEST_F(SftpTransfer, CallsBetweenPipelinedRequestsGetTheirOwnAnswers) {
    // 5242880 bytes in buffers of 200000 take 27 reads when each fills the buffer, so the extra
    // lookups run five times in mid-copy.
    std::string data = Pattern(5 << 20, 7);
    WriteFileText(temp.Path("source"), data);
    std::unique_ptr<SftpConnection::Reader> reader;
    ASSERT_EQ(connection->OpenRead(temp.Path("source"), reader), 0);
    std::unique_ptr<SftpConnection::Writer> writer;
    ASSERT_EQ(connection->Create(temp.Path("copy"), 0644, writer), 0);
    std::string buffer(200000, '\0');
    int pieces = 0;
    while (long got = reader->Read(buffer.data(), buffer.size())) {
        // A negative result must stop here: cast to size_t below, it would become a huge length.
        ASSERT_GT(got, 0);
        ASSERT_EQ(writer->Write(buffer.data(), static_cast<size_t>(got)), 0);
        if (++pieces % 5 == 0) {
            RemoteEntry entry;
            ASSERT_EQ(connection->Lstat(temp.Path("source"), entry), 0);
            EXPECT_EQ(entry.size, data.size());
            // A failed lookup must come back to this call too, and not surface as an error of the
            // reader or the writer.
            EXPECT_EQ(connection->Lstat(temp.Path("missing"), entry), ENOENT);
        }
    }
    reader.reset();
    EXPECT_EQ(writer->Close(), 0);
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(ReadFileText(temp.Path("copy")) == data);
}

}  // namespace
