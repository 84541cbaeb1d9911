#include "core/UFileDescriptor.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Calls Read (into the rest of the buffer, given how much is in) until the buffer is full or
// the end is reached.
template <class TRead> ssize_t ReadUntilFull(void* Buffer, size_t Size, TRead Read) {
    auto* out = static_cast<uint8_t*>(Buffer);
    size_t done = 0;
    while (done < Size) {
        const ssize_t got = Read(out + done, Size - done, done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

} // namespace

int OpenFileDescriptor(const std::string& FileName, int Flags, mode_t Mode) {
    int handle = -1;
    do {
        handle = ::open(FileName.c_str(), Flags | O_CLOEXEC, Mode);
    } while (handle < 0 && errno == EINTR);
    return handle;
}

ssize_t ReadSome(int Handle, void* Buffer, size_t Size) {
    ssize_t got = -1;
    do {
        got = ::read(Handle, Buffer, Size);
    } while (got < 0 && errno == EINTR);
    return got;
}

ssize_t ReadFull(int Handle, void* Buffer, size_t Size) {
    return ReadUntilFull(Buffer, Size, [Handle](uint8_t* At, size_t Left, size_t) {
        return ::read(Handle, At, Left);
    });
}

ssize_t ReadFullAt(int Handle, void* Buffer, size_t Size, off_t Offset) {
    return ReadUntilFull(Buffer, Size, [Handle, Offset](uint8_t* At, size_t Left, size_t Done) {
        return ::pread(Handle, At, Left, Offset + static_cast<off_t>(Done));
    });
}

bool WriteFull(int Handle, const void* Data, size_t Size) {
    const auto* in = static_cast<const uint8_t*>(Data);
    while (Size > 0) {
        const ssize_t put = ::write(Handle, in, Size);
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        in += put;
        Size -= static_cast<size_t>(put);
    }
    return true;
}

bool CloseFileDescriptor(int Handle) {
    if (Handle < 0) return true;
    // On Linux the descriptor is released even when close is interrupted; closing it again
    // could close one that another thread has opened meanwhile.
    return ::close(Handle) == 0 || errno == EINTR;
}

bool TFileDescriptor::Close() {
    const int handle = FHandle;
    FHandle = -1;
    return CloseFileDescriptor(handle);
}
