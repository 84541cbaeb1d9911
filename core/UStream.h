#pragma once
// Seekable byte streams: files (POSIX descriptors) and memory. The event file reader and the
// coincidence engine's Load read through this interface: LOAD from a file or from the
// measurement the script keeps in memory, tests and fuzzing from memory.

#include <cstdint>
#include <string>
#include <vector>

enum class TSeekOrigin { Beginning, Current, End };

enum class TFileMode {
    OpenRead,      // existing file, read only
    OpenReadWrite, // existing file, read and write
    Create,        // new or truncated file, read and write
};

class TStream {
public:
    virtual ~TStream() = default;
    // Reads up to Count bytes; returns the number read, 0 at the end.
    virtual int64_t Read(void* Buffer, int64_t Count) = 0;
    // Writes all Count bytes or fails with an EVesquinError.
    virtual void Write(const void* Buffer, int64_t Count) = 0;
    // Moves the position; returns the new position. A negative result position fails.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;
    virtual int64_t Position() const = 0;
    virtual int64_t Size() const = 0;
    // The file's name for file streams, "" for every other stream.
    virtual std::string FileName() const { return {}; }
    // Whether ReadAt works: reads at a position that leave the stream's own position alone and
    // that several threads may make at once, while nobody writes or moves the stream.
    virtual bool ReadsAtPositions() const { return false; }
    // Reads up to Count bytes from Offset; returns the number read, 0 at the end, -1 when the
    // stream cannot read at positions.
    virtual int64_t ReadAt(void* Buffer, int64_t Count, int64_t Offset) const { return -1; }

    // Reads until Count bytes are in or Read reports the end (a stream may hand out fewer
    // bytes per call than asked for); returns the number read.
    int64_t ReadFully(void* Buffer, int64_t Count);
    // Reads exactly Count bytes or fails with "Stream read error" (the position then stands
    // after the bytes that could be read).
    void ReadBuffer(void* Buffer, int64_t Count);
    void SetPosition(int64_t Position) { Seek(Position, TSeekOrigin::Beginning); }
};

class TFileStream : public TStream {
public:
    // Fails with an EVesquinError naming the file when it cannot be opened or created.
    TFileStream(const std::string& FileName, TFileMode Mode);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    int64_t Read(void* Buffer, int64_t Count) override;
    void Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Position() const override;
    int64_t Size() const override;
    std::string FileName() const override { return FFileName; }
    bool ReadsAtPositions() const override { return true; }
    int64_t ReadAt(void* Buffer, int64_t Count, int64_t Offset) const override;

private:
    [[noreturn]] void Fail(const std::string& What) const;

    std::string FFileName;
    int FHandle = -1;
};

// Bytes in memory. Writing past the end grows the data; seeking past the end is allowed and a
// later write fills the gap with zeros.
class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<uint8_t> Data) : FData(std::move(Data)) {}

    int64_t Read(void* Buffer, int64_t Count) override;
    void Write(const void* Buffer, int64_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Position() const override { return FPosition; }
    int64_t Size() const override { return static_cast<int64_t>(FData.size()); }
    bool ReadsAtPositions() const override { return true; }
    int64_t ReadAt(void* Buffer, int64_t Count, int64_t Offset) const override;

    const std::vector<uint8_t>& Data() const { return FData; }
    void Clear();

private:
    std::vector<uint8_t> FData;
    int64_t FPosition = 0;
};
