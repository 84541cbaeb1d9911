/*
 * Moves bytes between callers and either a file descriptor or a byte vector, behind one stream
 * interface. A file stream keeps no position of its own: Read, Write and Seek share the
 * descriptor's offset, while ReadAt passes its offset with each call and leaves the shared one
 * alone. A memory stream tracks its position itself and may stand past its data until a write
 * closes the gap. Failures surface as EVesquinError; for files the message carries the file name
 * and the system's error text.
 */
#include "core/UStream.h"

#include "core/UError.h"
#include "core/UFileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Turns an offset and origin into an absolute position. With 10 bytes, -4 from the end gives 6,
// while -11 gives -1 and throws, as does a sum that overflows 64 bits. Positions past Size pass.
int64_t SeekTarget(int64_t Offset, TSeekOrigin Origin, int64_t Position, int64_t Size) {
    int64_t base = Origin == TSeekOrigin::Beginning ? 0
                   : Origin == TSeekOrigin::Current ? Position
                                                    : Size;
    int64_t target = 0;
    if (__builtin_add_overflow(base, Offset, &target) || target < 0)
        throw EVesquinError("Invalid stream position");
    return target;
}

} // namespace

int64_t TStream::ReadFully(void* Buffer, int64_t Count) {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        int64_t got = Read(out + done, Count - done);
        // A short read only continues the loop; zero bytes ends it, so the caller sees the end as
        // a total below Count.
        if (got <= 0) break;
        done += got;
    }
    return done;
}

void TStream::ReadBuffer(void* Buffer, int64_t Count) {
    if (Count > 0 && ReadFully(Buffer, Count) != Count) throw EVesquinError("Stream read error");
}

// ---- TFileStream ----

TFileStream::TFileStream(const std::string& FileName, TFileMode Mode) : FFileName(FileName) {
    int flags = 0;
    switch (Mode) {
    case TFileMode::OpenRead:
        flags |= O_RDONLY;
        break;
    case TFileMode::OpenReadWrite:
        flags |= O_RDWR;
        break;
    case TFileMode::Create:
        flags |= O_RDWR | O_CREAT | O_TRUNC;
        break;
    }
    FHandle = OpenFileDescriptor(FileName, flags);
    if (FHandle < 0) {
        const char* verb = Mode == TFileMode::Create ? "Cannot create file " : "Cannot open file ";
        throw EVesquinError(verb + FileName + ": " + std::strerror(errno));
    }
    struct stat info {};
    // A directory can be opened read-only, so a successful open does not prove there is a file to
    // read.
    if (::fstat(FHandle, &info) == 0 && S_ISDIR(info.st_mode)) {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here.
        CloseFileDescriptor(FHandle);
        FHandle = -1;
        throw EVesquinError("Cannot open file " + FileName + ": " + std::strerror(EISDIR));
    }
}

TFileStream::~TFileStream() {
    CloseFileDescriptor(FHandle);
}

// Reads errno, so call it directly after the failing system call, before anything else can change
// it.
void TFileStream::Fail(const std::string& What) const {
    throw EVesquinError(What + " " + FFileName + ": " + std::strerror(errno));
}

int64_t TFileStream::Read(void* Buffer, int64_t Count) {
    if (Count <= 0) return 0;
    const ssize_t got = ReadFull(FHandle, Buffer, static_cast<size_t>(Count));
    if (got < 0) Fail("Cannot read file");
    return got;
}

int64_t TFileStream::ReadAt(void* Buffer, int64_t Count, int64_t Offset) const {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
        const ssize_t got = pread(FHandle, out + done, static_cast<size_t>(Count - done),
                                  static_cast<off_t>(Offset + done));
        // A signal interrupted the call before any byte arrived; the same range is asked for
        // again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) Fail("Cannot read file");
        if (got == 0) break;
        done += got;
    }
    return done;
}

void TFileStream::Write(const void* Buffer, int64_t Count) {
    if (Count > 0 && !WriteFull(FHandle, Buffer, static_cast<size_t>(Count)))
        Fail("Cannot write file");
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    int whence = Origin == TSeekOrigin::Beginning ? SEEK_SET
                 : Origin == TSeekOrigin::Current ? SEEK_CUR
                                                  : SEEK_END;
    off_t result = ::lseek(FHandle, Offset, whence);
    if (result < 0) Fail("Cannot seek in file");
    return result;
}

int64_t TFileStream::Position() const {
    off_t result = ::lseek(FHandle, 0, SEEK_CUR);
    if (result < 0) Fail("Cannot seek in file");
    return result;
}

int64_t TFileStream::Size() const {
    struct stat info {};
    if (::fstat(FHandle, &info) != 0) Fail("Cannot read file");
    return info.st_size;
}

// ---- TMemoryStream ----

int64_t TMemoryStream::Read(void* Buffer, int64_t Count) {
    // Past the end the difference is negative; zero keeps the clamp's bounds in order. With 10
    // bytes at position 8, a Count of 5 gives 2.
    int64_t available = std::max<int64_t>(0, Size() - FPosition);
    int64_t n = std::clamp<int64_t>(Count, 0, available);
    if (n > 0) std::memcpy(Buffer, FData.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TMemoryStream::ReadAt(void* Buffer, int64_t Count, int64_t Offset) const {
    if (Offset < 0 || Offset >= Size() || Count <= 0) return 0;
    const int64_t n = std::min(Count, Size() - Offset);
    std::memcpy(Buffer, FData.data() + Offset, static_cast<size_t>(n));
    return n;
}

void TMemoryStream::Write(const void* Buffer, int64_t Count) {
    if (Count <= 0) return;
    int64_t end = FPosition + Count;
    // Growing zero-fills any gap: 3 bytes written at position 12 of 10 make 15, with bytes 10 and
    // 11 zero.
    if (end > Size()) FData.resize(static_cast<size_t>(end));
    std::memcpy(FData.data() + FPosition, Buffer, static_cast<size_t>(Count));
    FPosition = end;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
    FPosition = SeekTarget(Offset, Origin, FPosition, Size());
    return FPosition;
}

void TMemoryStream::Clear() {
    FData.clear();
    // Without this the next write would start at the old position, behind a run of zeros.
    FPosition = 0;
}
