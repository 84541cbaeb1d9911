/*
 * Computes SHA-256 digests through libcrypto, either of bytes given directly or of a stream while
 * somebody else reads it. THashingStream passes on to its worker only bytes that extend the prefix
 * already hashed. The worker collects them into blocks, queues these for its thread, and that
 * thread alone feeds the hash while it runs. Finish reads what is still missing, joins the thread
 * and only then takes the digest, so that order must be kept.
 */
#include "backend/USha256.h"

#include "core/UError.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <openssl/evp.h>
#include <thread>
#include <vector>

// The context is a raw pointer that TState does not free; the destructor of TSha256 does.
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
    // An empty addition never reaches the library, so Data may be null when Size is 0.
    if (Size > 0 && EVP_DigestUpdate(FState->Context, Data, Size) != 1)
        throw EVesquinError("SHA-256 failed");
}

std::string TSha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (FState->Finished || EVP_DigestFinal_ex(FState->Context, digest, &length) != 1)
        throw EVesquinError("SHA-256 failed");
    // Finalizing ends the context's use, so from here on both Add and a second HexDigest throw.
    FState->Finished = true;
    static const char Digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        // High half first: the byte 0xAF becomes "af".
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
    // Nothing is read through the hashing stream before Finish, so Finish reads the whole file
    // from offset 0.
    TFileStream file(FileName, TFileMode::OpenRead);
    THashingStream hashing(file);
    return hashing.Finish();
}

// Blocks of bytes in file order, hashed on the worker's thread. At most a few blocks wait, so
// that a reader faster than the hash is held back rather than filling memory.
struct THashingStream::TWorker {
    // 4 MiB. With four blocks waiting, one being hashed and one being filled, about 24 MiB are in
    // use at the most.
    static constexpr size_t BlockBytes = 4 << 20;
    static constexpr size_t MaxWaiting = 4;

    TSha256 Hash;
    std::mutex Lock;
    // Serves both directions: the worker waits on it for blocks, the reader for room in the queue.
    std::condition_variable Changed;
    std::deque<std::vector<uint8_t>> Waiting;
    std::vector<std::vector<uint8_t>> Spare;
    std::vector<uint8_t> Filling; // collected until it is a block
    bool Ending = false;
    // Set on the worker's thread without the lock, so it may be read elsewhere only after Stop has
    // joined the thread.
    std::exception_ptr Failure;
    // Declared last because members are initialized in order of declaration: Run uses all the
    // others as soon as the thread starts.
    std::thread Thread;

    TWorker() : Thread([this] { Run(); }) {}
    ~TWorker() { Stop(); }

    void Run() {
        for (;;) {
            std::vector<uint8_t> block;
            {
                std::unique_lock lock(Lock);
                Changed.wait(lock, [this] { return Ending || !Waiting.empty(); });
                // Ending alone does not stop the loop; the thread returns once the queue is empty
                // too, so blocks already handed over are still hashed.
                if (Waiting.empty()) return;
                block = std::move(Waiting.front());
                Waiting.pop_front();
            }
            Changed.notify_all();
            try {
                // After a failure the blocks are still taken and dropped. If the thread quit
                // instead, Hand would wait forever on a full queue.
                if (!Failure) Hash.Add(block.data(), block.size());
            } catch (...) {
                Failure = std::current_exception();
            }
            block.clear();
            std::lock_guard lock(Lock);
            // Clearing keeps the storage, so Hand can reuse the buffer without a new allocation.
            Spare.push_back(std::move(block));
        }
    }

    void Add(const uint8_t* Data, size_t Size) {
        while (Size > 0) {
            if (Filling.capacity() < BlockBytes) Filling.reserve(BlockBytes);
            // With 3 MiB collected and 6 MiB arriving, this takes 1 MiB, hands over a block, takes
            // 4 MiB, hands over another and keeps the last 1 MiB.
            const size_t take = std::min(Size, BlockBytes - Filling.size());
            Filling.insert(Filling.end(), Data, Data + take);
            Data += take;
            Size -= take;
            if (Filling.size() == BlockBytes) Hand();
        }
    }

    void Hand() {
        if (Filling.empty()) return;
        std::unique_lock lock(Lock);
        Changed.wait(lock, [this] { return Waiting.size() < MaxWaiting; });
        Waiting.push_back(std::move(Filling));
        Filling = {};
        if (!Spare.empty()) {
            Filling = std::move(Spare.back());
            Spare.pop_back();
        }
        lock.unlock();
        Changed.notify_all();
    }

    // Waits until everything handed is in the hash.
    void Stop() {
        // Finish and the destructor both come here; the second call finds the thread joined and
        // does nothing.
        if (!Thread.joinable()) return;
        // The last block is usually a partial one and must be queued before Ending is set, or the
        // thread could leave without it.
        Hand();
        {
            std::lock_guard lock(Lock);
            Ending = true;
        }
        Changed.notify_all();
        Thread.join();
    }
};

// The source is only referenced and must outlive this object.
THashingStream::THashingStream(TStream& Source)
    : FSource(Source), FWorker(std::make_unique<TWorker>()) {}

THashingStream::~THashingStream() = default;

void THashingStream::Hash(const uint8_t* Data, size_t Size) {
    FWorker->Add(Data, Size);
}

int64_t THashingStream::Read(void* Buffer, int64_t Count) {
    const int64_t start = FSource.Position();
    const int64_t got = FSource.Read(Buffer, Count);
    // Only the part that continues the hashed prefix counts; bytes read again after a step back
    // are in already, bytes after a gap wait for Finish.
    if (got > 0 && start <= FHashed && start + got > FHashed) {
        // With 100 bytes hashed, a read of 80 from offset 60 skips 40, hashes the other 40 and
        // moves FHashed to 140. A read from offset 200 would leave it at 100.
        const int64_t skip = FHashed - start;
        Hash(static_cast<const uint8_t*>(Buffer) + skip, static_cast<size_t>(got - skip));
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
        Hash(block.data(), static_cast<size_t>(got));
        FHashed += got;
        FHashedAtFinish += got;
    }
    FSource.SetPosition(position);
    FWorker->Stop();
    // An error on the worker's thread surfaces here, in the caller's thread, instead of a digest
    // that lacks some bytes.
    if (FWorker->Failure) std::rethrow_exception(FWorker->Failure);
    return FWorker->Hash.HexDigest();
}
