/*
 * Checks the stream classes through one script of writes, seeks and reads that takes a TStream&,
 * then covers what only one kind has: reopening and open errors for files, starting bytes and
 * Clear for memory. The script needs a fresh, empty stream, because its expected sizes and
 * positions count from zero and each step builds on the last.
 */
#include "core/UError.h"
#include "core/UStream.h"
#include "core/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// The same conversation with both kinds of stream must give the same answers.
void ExerciseStream(TStream& S) {
    const char text[] = "0123456789";
    S.Write(text, 10);
    EXPECT_EQ(S.Position(), 10);
    EXPECT_EQ(S.Size(), 10);
    EXPECT_EQ(S.Seek(-4, TSeekOrigin::End), 6);
    char buffer[8] = {};
    // Only bytes 6 to 9 remain, so a request for 8 returns 4; at the end Read returns 0 and does
    // not throw.
    EXPECT_EQ(S.Read(buffer, 8), 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    EXPECT_EQ(S.Read(buffer, 8), 0);
    EXPECT_EQ(S.Seek(2, TSeekOrigin::Beginning), 2);
    EXPECT_EQ(S.Seek(3, TSeekOrigin::Current), 5);
    // Overwrites '5' and '6' at position 5 without changing the size.
    S.Write("ab", 2);
    S.SetPosition(0);
    char all[10];
    S.ReadBuffer(all, 10);
    EXPECT_EQ(std::string(all, 10), "01234ab789");
    S.SetPosition(8);
    // Two bytes remain at position 8; unlike Read, ReadBuffer throws when it cannot deliver the
    // full count.
    EXPECT_THROW(S.ReadBuffer(all, 3), EVesquinError);
    // Writing after a seek past the end leaves a zero-filled gap.
    S.Seek(12, TSeekOrigin::Beginning);
    S.Write("z", 1);
    EXPECT_EQ(S.Size(), 13);
    S.SetPosition(10);
    char gap[3];
    S.ReadBuffer(gap, 3);
    // The explicit length keeps the leading zero bytes, which would otherwise end the string.
    EXPECT_EQ(std::string(gap, 3), std::string("\0\0z", 3));
    EXPECT_THROW(S.Seek(-1, TSeekOrigin::Beginning), EVesquinError);
}

TEST(Stream, MemoryAndFileBehaveAlike) {
    TMemoryStream memory;
    ExerciseStream(memory);
    EXPECT_EQ(memory.FileName(), "");
    EXPECT_EQ(memory.Data().size(), 13u);

    TTempDir dir;
    TFileStream file(dir / "a.bin", TFileMode::Create);
    ExerciseStream(file);
    EXPECT_EQ(file.FileName(), dir / "a.bin");
}

TEST(Stream, FileContentSurvivesReopening) {
    TTempDir dir;
    {
        // The inner scope destroys the writer before the file is read back.
        TFileStream out(dir / "b.bin", TFileMode::Create);
        out.Write("hello", 5);
    }
    EXPECT_EQ(ReadWholeFile(dir / "b.bin"), "hello");
    TFileStream in(dir / "b.bin", TFileMode::OpenRead);
    EXPECT_EQ(in.Size(), 5);
    EXPECT_THROW(in.Write("x", 1), EVesquinError);
    TFileStream rw(dir / "b.bin", TFileMode::OpenReadWrite);
    rw.Seek(0, TSeekOrigin::End);
    rw.Write("!", 1);
    // rw is still open here, so the write must reach the file without waiting for destruction.
    EXPECT_EQ(ReadWholeFile(dir / "b.bin"), "hello!");
}

TEST(Stream, OpenFailuresNameTheFile) {
    TTempDir dir;
    std::string missing = dir / "missing.vqd";
    EXPECT_EQ(ErrorOf([&] { TFileStream s(missing, TFileMode::OpenRead); }),
              "Cannot open file " + missing + ": No such file or directory");
    EXPECT_THROW(TFileStream(dir.Path(), TFileMode::OpenRead), EVesquinError);
    EXPECT_THROW(TFileStream(dir / "no/such/folder.bin", TFileMode::Create), EVesquinError);
}

TEST(Stream, MemoryStreamStartsFromGivenBytes) {
    TMemoryStream s(std::vector<uint8_t>{1, 2, 3});
    EXPECT_EQ(s.Position(), 0);
    uint8_t b[3];
    s.ReadBuffer(b, 3);
    EXPECT_EQ(b[2], 3);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
    EXPECT_EQ(s.Position(), 0);
}

} // namespace
