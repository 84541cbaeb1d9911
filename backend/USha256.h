#pragma once
// SHA-256 of the bytes a load reads, taken while it reads them, so that a result file can name
// its input exactly without reading the file a second time.

#include "core/UStream.h"

#include <cstdint>
#include <memory>
#include <string>

// An incremental SHA-256 (the processor's SHA instructions through libcrypto where it has them).
class TSha256 {
public:
    TSha256();
    ~TSha256();
    TSha256(const TSha256&) = delete;
    TSha256& operator=(const TSha256&) = delete;

    void Add(const void* Data, size_t Size);
    // The digest as 64 lower-case hexadecimal digits; the hash cannot be added to afterwards.
    std::string HexDigest();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

std::string Sha256Hex(const void* Data, size_t Size);
// Of a whole file, read in large blocks; fails with an EVesquinError naming the file.
std::string FileSha256(const std::string& FileName);

// Reads through another stream and hashes every byte of it in file order, whatever the reader's
// pattern of reads and seeks: bytes are hashed when they first pass in order; whatever was
// skipped or never read is read from the stream by Finish, which then gives the digest of the
// whole stream. The hashing runs on a thread of its own, so that the reader pays for a copy of
// the bytes only. Writing is refused.
class THashingStream : public TStream {
public:
    explicit THashingStream(TStream& Source);
    ~THashingStream() override;
    THashingStream(const THashingStream&) = delete;
    THashingStream& operator=(const THashingStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    void Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Position() const override { return FSource.Position(); }
    int64_t Size() const override { return FSource.Size(); }
    std::string FileName() const override { return FSource.FileName(); }

    // Hashes what the reader left out (from the first unhashed byte to the end), restores the
    // position and returns the digest. Once only.
    std::string Finish();
    // Bytes hashed while they were read, and those Finish had to read itself.
    int64_t HashedInPassing() const { return FHashedInPassing; }
    int64_t HashedAtFinish() const { return FHashedAtFinish; }

private:
    struct TWorker;
    void Hash(const uint8_t* Data, size_t Size);

    TStream& FSource;
    std::unique_ptr<TWorker> FWorker;
    int64_t FHashed = 0; // every byte before this offset is in the hash
    int64_t FHashedInPassing = 0;
    int64_t FHashedAtFinish = 0;
};
