#include "backend/USha256.h"

#include "core/UError.h"

#include <openssl/evp.h>
#include <vector>

struct TSha256::TState {
    EVP_MD_CTX* Context = nullptr;
    bool Finished = false;
};

TSha256::TSha256() : FState(std::make_unique<TState>()) {
    FState->Context = EVP_MD_CTX_new();
    if (!FState->Context || EVP_DigestInit_ex(FState->Context, EVP_sha256(), nullptr) != 1)
        throw EVesquinError("SHA-256 is not available");
}

TSha256::~TSha256() {
    EVP_MD_CTX_free(FState->Context);
}

void TSha256::Add(const void* Data, size_t Size) {
    if (FState->Finished) throw EVesquinError("SHA-256 added to after its digest");
    if (Size > 0 && EVP_DigestUpdate(FState->Context, Data, Size) != 1)
        throw EVesquinError("SHA-256 failed");
}

std::string TSha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (FState->Finished || EVP_DigestFinal_ex(FState->Context, digest, &length) != 1)
        throw EVesquinError("SHA-256 failed");
    FState->Finished = true;
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += Digits[digest[i] >> 4];
        text += Digits[digest[i] & 15];
    }
    return text;
}

std::string Sha256Hex(const void* Data, size_t Size) {
    TSha256 hash;
    hash.Add(Data, Size);
    return hash.HexDigest();
}

std::string FileSha256(const std::string& FileName) {
    TFileStream file(FileName, TFileMode::OpenRead);
    THashingStream hashing(file);
    return hashing.Finish();
}

int64_t THashingStream::Read(void* Buffer, int64_t Count) {
    const int64_t start = FSource.Position();
    const int64_t got = FSource.Read(Buffer, Count);
    // Only the part that continues the hashed prefix counts; bytes read again after a step back
    // are in already, bytes after a gap wait for Finish.
    if (got > 0 && start <= FHashed && start + got > FHashed) {
        const int64_t skip = FHashed - start;
        FHash.Add(static_cast<const uint8_t*>(Buffer) + skip, static_cast<size_t>(got - skip));
        FHashedInPassing += got - skip;
        FHashed = start + got;
    }
    return got;
}

void THashingStream::Write(const void*, int64_t) {
    throw EVesquinError("A stream being hashed cannot be written");
}

int64_t THashingStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    return FSource.Seek(Offset, Origin);
}

std::string THashingStream::Finish() {
    const int64_t position = FSource.Position();
    FSource.SetPosition(FHashed);
    std::vector<uint8_t> block(4 << 20);
    for (;;) {
        const int64_t got = FSource.Read(block.data(), static_cast<int64_t>(block.size()));
        if (got <= 0) break;
        FHash.Add(block.data(), static_cast<size_t>(got));
        FHashed += got;
        FHashedAtFinish += got;
    }
    FSource.SetPosition(position);
    return FHash.HexDigest();
}
