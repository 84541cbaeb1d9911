#pragma once
// Reading and writing raw file descriptors. A signal that interrupts a call is no failure: the
// call is made again. A read or write that moves fewer bytes than asked is continued. Closing
// tells whether it failed, because a file written without fsync may report a lost write only
// there.

#include <cstddef>
#include <string>
#include <sys/types.h>
#include <utility>

// open(2) with O_CLOEXEC added; -1 with errno set on failure.
int OpenFileDescriptor(const std::string& FileName, int Flags, mode_t Mode = 0666);

// One read of at most Size bytes: the count (0 at the end), or -1 with errno set. Meant for
// pipes and non-blocking descriptors, which give what they hold now.
ssize_t ReadSome(int Handle, void* Buffer, size_t Size);

// Reads until Size bytes are in or the end is reached: the count, or -1 with errno set.
ssize_t ReadFull(int Handle, void* Buffer, size_t Size);

// The same from position Offset, leaving the file position alone.
ssize_t ReadFullAt(int Handle, void* Buffer, size_t Size, off_t Offset);

// Writes all of Size bytes; false with errno set on failure.
bool WriteFull(int Handle, const void* Data, size_t Size);

// Closes Handle (a negative one is left alone); false with errno set when closing reports a
// failure. An interruption still closes it on Linux and is not retried.
bool CloseFileDescriptor(int Handle);

// Owns a descriptor and closes it when it goes out of scope (ignoring a failure there; call
// Close to learn of one).
class TFileDescriptor {
public:
    explicit TFileDescriptor(int Handle = -1) : FHandle(Handle) {}
    ~TFileDescriptor() { CloseFileDescriptor(FHandle); }
    TFileDescriptor(TFileDescriptor&& Other) noexcept : FHandle(std::exchange(Other.FHandle, -1)) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;

    int Get() const { return FHandle; }
    bool Valid() const { return FHandle >= 0; }
    // Closes now; false with errno set on failure. The descriptor is gone either way.
    bool Close();

private:
    int FHandle;
};
