#pragma once
// A thin layer over the HDF5 C library: handles that close themselves, and the few reads and
// writes the result files need. Every failure is an EVesquinError that names the file and the
// object (group, dataset or attribute) it concerns; the library's own error printing is off.
//
// Objects are created without modification times, so that two files holding the same data hold
// the same bytes for it. Reading never sizes memory from the file unchecked: a reader states
// the element count it expects (or a limit) before anything is allocated.

#include <cstdint>
#include <string>
#include <vector>

using THdf5Id = int64_t; // hid_t

// One handle of the library, closed with the function that fits its kind.
class THdf5Handle {
public:
    THdf5Handle() = default;
    explicit THdf5Handle(THdf5Id Id) : FId(Id) {}
    ~THdf5Handle() { Close(); }
    THdf5Handle(THdf5Handle&& Other) noexcept : FId(Other.FId) { Other.FId = -1; }
    THdf5Handle& operator=(THdf5Handle&& Other) noexcept;
    THdf5Handle(const THdf5Handle&) = delete;
    THdf5Handle& operator=(const THdf5Handle&) = delete;

    THdf5Id Get() const { return FId; }
    bool Valid() const { return FId >= 0; }
    void Close() noexcept;
    // Gives up the handle without closing it.
    THdf5Id Release() {
        const THdf5Id id = FId;
        FId = -1;
        return id;
    }

private:
    THdf5Id FId = -1;
};

// A group or the root of a file: creates and reads the objects below it. Path is what error
// messages name (the object's path inside the file); FileName the file.
class THdf5Group {
public:
    THdf5Group(THdf5Handle Handle, std::string FileName, std::string Path)
        : FHandle(std::move(Handle)), FFileName(std::move(FileName)), FPath(std::move(Path)) {}

    const std::string& Path() const { return FPath; }
    const std::string& FileName() const { return FFileName; }
    THdf5Id Id() const { return FHandle.Get(); }
    [[noreturn]] void Fail(const std::string& Object, const std::string& What) const;
    std::string ChildPath(const std::string& Name) const;

    // Writing. NXClass, when given, becomes the group's NX_class attribute.
    THdf5Group CreateGroup(const std::string& Name, const std::string& NXClass = {});
    void WriteString(const std::string& Name, const std::string& Value);
    void WriteInt64(const std::string& Name, int64_t Value);
    void WriteDouble(const std::string& Name, double Value);
    // Dims gives the shape (C order); the element count must match.
    void WriteUInt64Array(const std::string& Name, const std::vector<uint64_t>& Values,
                          const std::vector<uint64_t>& Dims);
    void WriteDoubleArray(const std::string& Name, const std::vector<double>& Values,
                          const std::vector<uint64_t>& Dims);
    void WriteInt64Array(const std::string& Name, const std::vector<int64_t>& Values);
    void WriteStringArray(const std::string& Name, const std::vector<std::string>& Values);
    // Attributes of this group (Object empty) or of a dataset below it.
    void SetAttribute(const std::string& Object, const std::string& Name, const std::string& Value);
    void SetAttribute(const std::string& Object, const std::string& Name, int64_t Value);
    void SetAttribute(const std::string& Object, const std::string& Name, double Value);
    void SetAttribute(const std::string& Object, const std::string& Name,
                      const std::vector<std::string>& Values);
    void SetAttribute(const std::string& Object, const std::string& Name,
                      const std::vector<int64_t>& Values);
    void SetAttribute(const std::string& Object, const std::string& Name,
                      const std::vector<double>& Values);

    // Reading.
    bool Exists(const std::string& Name) const; // a direct child of any kind
    bool HasAttribute(const std::string& Object, const std::string& Name) const;
    THdf5Group OpenGroup(const std::string& Name) const;
    // The names of the direct children, in the file's name order; at most Limit of them.
    std::vector<std::string> ChildNames(size_t Limit) const;
    bool IsGroup(const std::string& Name) const;
    // Strings of at most MaxBytes bytes.
    std::string ReadString(const std::string& Name, size_t MaxBytes) const;
    int64_t ReadInt64(const std::string& Name) const;
    double ReadDouble(const std::string& Name) const;
    // An unsigned integer array of exactly Dims (any unsigned integer type of up to 8 bytes).
    std::vector<uint64_t> ReadUInt64Array(const std::string& Name,
                                          const std::vector<uint64_t>& Dims) const;
    std::vector<double> ReadDoubleArray(const std::string& Name,
                                        const std::vector<uint64_t>& Dims) const;
    // Where the values of a dataset of exactly Dims lie in the file when they lie there plainly:
    // one contiguous run of little-endian unsigned 64-bit integers inside the file, so that a
    // reader may take the bytes itself. False when they are stored otherwise (or not at all);
    // fails as ReadUInt64Array for the wrong type or shape.
    bool PlainUInt64Offset(const std::string& Name, const std::vector<uint64_t>& Dims,
                           uint64_t& Offset) const;
    // One-dimensional arrays of at most MaxCount elements.
    std::vector<int64_t> ReadInt64List(const std::string& Name, size_t MaxCount) const;
    std::vector<std::string> ReadStringList(const std::string& Name, size_t MaxCount,
                                            size_t MaxBytes) const;
    // The shape of a dataset, checked to have Rank dimensions.
    std::vector<uint64_t> Shape(const std::string& Name, int Rank) const;
    std::string ReadStringAttribute(const std::string& Object, const std::string& Name,
                                    size_t MaxBytes) const;
    int64_t ReadInt64Attribute(const std::string& Object, const std::string& Name) const;
    double ReadDoubleAttribute(const std::string& Object, const std::string& Name) const;
    // The length of a list attribute (0 for a single value), at most MaxCount.
    size_t AttributeListLength(const std::string& Object, const std::string& Name,
                               size_t MaxCount) const;
    std::vector<int64_t> ReadInt64ListAttribute(const std::string& Object, const std::string& Name,
                                                size_t Count) const;
    std::vector<double> ReadDoubleListAttribute(const std::string& Object, const std::string& Name,
                                                size_t Count) const;
    std::vector<std::string> ReadStringListAttribute(const std::string& Object,
                                                     const std::string& Name, size_t Count,
                                                     size_t MaxBytes) const;

private:
    THdf5Handle FHandle;
    std::string FFileName;
    std::string FPath;
};

// A new file, built in memory and written to Path in one go when it is closed (the library's
// own copy of an open file's bytes is not sound in the format used here). FileName names it in
// messages.
class THdf5MemoryFile {
public:
    // ExpectedBytes: about the size the file will have, so that it grows in one step.
    THdf5MemoryFile(const std::string& FileName, const std::string& Path, size_t ExpectedBytes);
    THdf5Group& Root() { return FRoot; }
    // Writes the file; fails with an EVesquinError naming FileName.
    void Close();

private:
    THdf5Handle FFile;
    THdf5Group FRoot;
};

// A file open for reading: from disk, or from bytes in memory (FileName then only names it in
// messages). A file that is not HDF5 fails with "<file> is not an HDF5 file".
class THdf5ReadFile {
public:
    explicit THdf5ReadFile(const std::string& FileName) : THdf5ReadFile(FileName, FileName) {}
    // The file at Path, named FileName in messages.
    THdf5ReadFile(const std::string& Path, const std::string& FileName);
    THdf5ReadFile(const std::string& FileName, const void* Data, size_t Size);
    const THdf5Group& Root() const { return FRoot; }

private:
    THdf5Handle FFile;
    THdf5Group FRoot;
};

// Called before every object a reader opens, with its path (a child process reading a file
// tells its parent how far it got); returns the observer installed before.
using THdf5ReadObserver = void (*)(const std::string& Object, void* Context);
void SetHdf5ReadObserver(THdf5ReadObserver Observer, void* Context);

// The library's version, "1.10.8".
std::string Hdf5LibraryVersion();
