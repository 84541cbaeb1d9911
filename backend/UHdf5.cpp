/*
 * Reads and writes HDF5 files through the library's C interface, turning its failures into
 * EVesquinError messages that name file and object. A file object opens the file and its root
 * group, from which other groups are reached. Writers build a type, a space and a buffer and pass
 * them to WriteDataset or WriteAttribute. Readers open the object, report it to the observer, and
 * check stored type and shape before they allocate and read. Library ids are held in THdf5Handle,
 * which closes each by its kind. A file written in memory reaches the disk when it is closed, so
 * its groups must be gone by then.
 */
#include "backend/UHdf5.h"

#include "core/UError.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <hdf5.h>
#include <sys/stat.h>

namespace {

// The library prints its error stack to standard error unless told not to; our messages say
// what went wrong instead.
void Quiet() {
    // The static initialiser runs once however often Quiet is called, so each file constructor can
    // call it before its first library call.
    static const bool once = [] {
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        return true;
    }();
    (void)once;
}

// The innermost description on the library's error stack, for the end of a message.
std::string LibraryReason() {
    // Must be called before another library call, since a new call can replace the error stack.
    // Callers that expect a failure drop the result and use this just to clear the stack.
    std::string reason;
    H5Ewalk2(
        H5E_DEFAULT, H5E_WALK_UPWARD,
        [](unsigned, const H5E_error2_t* Error, void* Data) -> herr_t {
            auto* text = static_cast<std::string*>(Data);
            // The upward walk starts at the innermost error, so the first description found is the
            // most specific one; the later, more general ones are passed over.
            if (text->empty() && Error->desc) *text = Error->desc;
            // Zero tells the library to go on with the walk.
            return 0;
        },
        &reason);
    H5Eclear2(H5E_DEFAULT);
    return reason.empty() ? std::string() : " (" + reason + ")";
}

// Takes ownership of a fresh library id, or fails with What and the library's reason when the id
// is negative. The caller passes the result of the open or create call directly, so the error
// stack still belongs to that call.
THdf5Handle Checked(THdf5Id Id, const THdf5Group& Group, const std::string& Object,
                    const char* What) {
    if (Id < 0) Group.Fail(Object, What + LibraryReason());
    return THdf5Handle(Id);
}

// The counterpart of Checked for calls that return a status and no id, so there is nothing to own
// afterwards.
void CheckStatus(herr_t Status, const THdf5Group& Group, const std::string& Object,
                 const char* What) {
    if (Status < 0) Group.Fail(Object, What + LibraryReason());
}

// Creation properties without modification times, so that equal content gives equal bytes.
THdf5Handle UntimedCreation(hid_t Class) {
    const hid_t list = H5Pcreate(Class);
    if (list < 0) throw EVesquinError("HDF5: cannot make creation properties");
    H5Pset_obj_track_times(list, false);
    return THdf5Handle(list);
}

// Without an argument this is the variable-length type, where memory holds one char pointer per
// string. With a Size it is a fixed-length type of that many bytes.
THdf5Handle StringType(size_t Size = H5T_VARIABLE) {
    const hid_t type = H5Tcopy(H5T_C_S1);
    H5Tset_size(type, Size);
    H5Tset_cset(type, H5T_CSET_UTF8);
    return THdf5Handle(type);
}

// The copy is needed because hsize_t and uint64_t may be different types of the same width. The
// null maximum fixes the extents at their current size.
THdf5Handle SimpleSpace(const std::vector<uint64_t>& Dims) {
    std::vector<hsize_t> dims(Dims.begin(), Dims.end());
    return THdf5Handle(H5Screate_simple(static_cast<int>(dims.size()), dims.data(), nullptr));
}

// An empty list means a single value and gives 1, while a zero among the dimensions gives 0. For
// example, {3, 4} gives 12, {} gives 1 and {3, 0} gives 0.
uint64_t ElementCount(const std::vector<uint64_t>& Dims) {
    uint64_t count = 1;
    for (uint64_t dim : Dims) count *= dim;
    return count;
}

// Words a shape for error messages: {3, 4} becomes "3 x 4".
std::string DimsText(const std::vector<uint64_t>& Dims) {
    std::string text;
    for (size_t i = 0; i < Dims.size(); ++i) text += (i ? " x " : "") + std::to_string(Dims[i]);
    return Dims.empty() ? "a single value" : text;
}

// What a dataset or attribute looks like before it is read.
struct TShape {
    // Dims stays empty for a scalar, so Class is what tells a scalar (Count 1) from a null space
    // (Count 0).
    H5S_class_t Class = H5S_NO_CLASS;
    std::vector<uint64_t> Dims;
    uint64_t Count = 0;
};

TShape ShapeOf(hid_t Space) {
    TShape shape;
    shape.Class = H5Sget_simple_extent_type(Space);
    // The rank is 0 for a scalar and negative on failure; both leave Dims empty. The upper bound
    // keeps the allocation below within what the library supports.
    const int rank = H5Sget_simple_extent_ndims(Space);
    if (rank > 0 && rank <= H5S_MAX_RANK) {
        std::vector<hsize_t> dims(static_cast<size_t>(rank));
        H5Sget_simple_extent_dims(Space, dims.data(), nullptr);
        shape.Dims.assign(dims.begin(), dims.end());
    }
    const hssize_t count = H5Sget_simple_extent_npoints(Space);
    // A failed count becomes 0, so that it cannot turn into a huge unsigned number and CheckDims
    // refuses it where a single value is expected.
    shape.Count = count < 0 ? 0 : static_cast<uint64_t>(count);
    return shape;
}

// The kinds of values our files hold; each read checks the stored type is one of them.
enum class TValueKind { Unsigned, Integer, Number, Text };

// Looks at the type as stored, before the library converts it to the memory type. Sizes are in
// bytes, so 8 admits up to 64 bits; narrower types pass and are widened by the read.
void CheckType(hid_t Type, TValueKind Kind, const THdf5Group& Group, const std::string& Object) {
    const H5T_class_t typeClass = H5Tget_class(Type);
    const size_t size = H5Tget_size(Type);
    switch (Kind) {
    case TValueKind::Unsigned:
        // The sign is asked for only once the class is known to be integer, as it has no meaning
        // for other classes.
        if (typeClass != H5T_INTEGER || H5Tget_sign(Type) != H5T_SGN_NONE || size > 8)
            Group.Fail(Object, "is not of an unsigned integer type of up to 64 bits");
        return;
    case TValueKind::Integer:
        if (typeClass != H5T_INTEGER || size > 8)
            Group.Fail(Object, "is not of an integer type of up to 64 bits");
        return;
    case TValueKind::Number:
        // Integers count as numbers too, so a stored 7 can be read as 7.0.
        if ((typeClass != H5T_FLOAT && typeClass != H5T_INTEGER) || size > 8)
            Group.Fail(Object, "is not a number");
        return;
    case TValueKind::Text:
        if (typeClass != H5T_STRING) Group.Fail(Object, "is not text");
        return;
    }
}

// Reads a dataset (IsAttribute false) or attribute through one of two function sets.
struct TSource {
    // Id is borrowed: the handle it came from must outlive the TSource. Type and Space return new
    // ids that the caller has to close, which is why the readers wrap them in handles at once.
    bool IsAttribute = false;
    hid_t Id = -1;
    hid_t Type() const { return IsAttribute ? H5Aget_type(Id) : H5Dget_type(Id); }
    hid_t Space() const { return IsAttribute ? H5Aget_space(Id) : H5Dget_space(Id); }
    herr_t Read(hid_t MemoryType, void* Buffer) const {
        return IsAttribute ? H5Aread(Id, MemoryType, Buffer)
                           : H5Dread(Id, MemoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, Buffer);
    }
};

// The space is closed on return; the TShape is a plain copy that does not depend on it.
TShape CheckedShape(const TSource& Source, const THdf5Group& Group, const std::string& Object) {
    const THdf5Handle space = Checked(Source.Space(), Group, Object, "has no readable shape");
    return ShapeOf(space.Get());
}

// Exactly the expected shape; a single value may be stored as a scalar or as one element.
void CheckDims(const TShape& Shape, const std::vector<uint64_t>& Dims, const THdf5Group& Group,
               const std::string& Object) {
    // Empty Dims asks for a single value, so extents such as {1} or {1, 1} pass as well as a
    // scalar, because only the count matters.
    if (Dims.empty()) {
        if (Shape.Count != 1 || Shape.Class == H5S_NULL)
            Group.Fail(Object, "holds " + std::to_string(Shape.Count) +
                                   " values where a single value belongs");
        return;
    }
    // The reverse does not hold: when {1} is expected, a scalar is refused. Rank and order of the
    // dimensions must match, so {3, 4} does not pass for {4, 3}.
    if (Shape.Class != H5S_SIMPLE || Shape.Dims != Dims)
        Group.Fail(Object, "has the shape " +
                               (Shape.Class == H5S_SIMPLE ? DimsText(Shape.Dims)
                                                          : std::string("of a single value")) +
                               ", expected " + DimsText(Dims));
}

// MemoryType must describe T, because the library writes through an untyped pointer. Type and
// shape are checked before the buffer is made, so its size follows from Dims and not from an
// unchecked claim of the file. With empty Dims the result has exactly one element, which lets the
// single-value readers call front().
template <class T>
std::vector<T> ReadNumbers(const TSource& Source, TValueKind Kind, hid_t MemoryType,
                           const std::vector<uint64_t>& Dims, const THdf5Group& Group,
                           const std::string& Object) {
    const THdf5Handle type = Checked(Source.Type(), Group, Object, "has no readable type");
    CheckType(type.Get(), Kind, Group, Object);
    CheckDims(CheckedShape(Source, Group, Object), Dims, Group, Object);
    // A dataset declared but never written reads as its fill value: in our files, a fake.
    if (!Source.IsAttribute && ElementCount(Dims) > 0 && H5Dget_storage_size(Source.Id) == 0)
        Group.Fail(Object, "holds no data");
    std::vector<T> values(static_cast<size_t>(ElementCount(Dims)));
    // An empty dataset is valid and gives an empty vector without a read.
    if (!values.empty())
        CheckStatus(Source.Read(MemoryType, values.data()), Group, Object, "cannot be read");
    return values;
}

// A one-dimensional list (or a single value) of at most MaxCount elements.
std::vector<uint64_t> ListDims(const TSource& Source, size_t MaxCount, const THdf5Group& Group,
                               const std::string& Object) {
    // Gives the extent found in the file in the form the readers expect as Dims. A scalar gives
    // {}, which they read as one value; a list of five gives {5}. The limit is applied here,
    // before a reader allocates for that many elements.
    const TShape shape = CheckedShape(Source, Group, Object);
    if (shape.Class == H5S_SCALAR) return {};
    if (shape.Class != H5S_SIMPLE || shape.Dims.size() != 1)
        Group.Fail(Object, "is not a list of values");
    if (shape.Dims[0] > MaxCount)
        Group.Fail(Object, "holds " + std::to_string(shape.Dims[0]) + " values, more than " +
                               std::to_string(MaxCount));
    return shape.Dims;
}

// Handles both ways HDF5 stores text. Variable-length strings arrive as pointers to memory the
// library allocated, which must be handed back; fixed-length strings arrive in one buffer of equal
// slots. Either way a string above MaxBytes is an error and is not returned shortened.
std::vector<std::string> ReadStrings(const TSource& Source, const std::vector<uint64_t>& Dims,
                                     size_t MaxBytes, const THdf5Group& Group,
                                     const std::string& Object) {
    const THdf5Handle type = Checked(Source.Type(), Group, Object, "has no readable type");
    CheckType(type.Get(), TValueKind::Text, Group, Object);
    CheckDims(CheckedShape(Source, Group, Object), Dims, Group, Object);
    const size_t count = static_cast<size_t>(ElementCount(Dims));
    std::vector<std::string> values(count);
    if (count == 0) return values;
    if (H5Tis_variable_str(type.Get()) > 0) {
        const THdf5Handle memoryType = StringType();
        // Attributes and single values skip this advance check; for them the length check after
        // the read applies.
        if (!Source.IsAttribute && !Dims.empty()) {
            // The library allocates what the file claims; the claim is checked first.
            const THdf5Handle space = Checked(Source.Space(), Group, Object, "has no shape");
            hsize_t bytes = 0;
            CheckStatus(H5Dvlen_get_buf_size(Source.Id, memoryType.Get(), space.Get(), &bytes),
                        Group, Object, "cannot be read");
            // The added count leaves room for one terminator per string: with MaxBytes 100 and
            // three strings the limit is 303 bytes in total. A single string may still exceed its
            // own limit within that total, so each length is checked again below.
            if (bytes > MaxBytes * count + count)
                Group.Fail(Object, "holds " + std::to_string(bytes) + " bytes of text, more than " +
                                       std::to_string(MaxBytes));
        }
        // Starting from null lets the loop below tell a string the library did not supply.
        std::vector<char*> pointers(count, nullptr);
        CheckStatus(Source.Read(memoryType.Get(), pointers.data()), Group, Object,
                    "cannot be read");
        // The excess is only noted in the loop, because Fail throws and would skip the reclaim
        // that frees the library's strings.
        bool tooLong = false;
        for (size_t i = 0; i < count; ++i) {
            // A null pointer leaves the value as an empty string.
            if (!pointers[i]) continue;
            // Looking one byte beyond the limit tells a string of exactly MaxBytes from a longer
            // one, without scanning further. With MaxBytes 5, a seven-byte string gives 6 and is
            // refused.
            const size_t length = strnlen(pointers[i], MaxBytes + 1);
            tooLong = tooLong || length > MaxBytes;
            values[i].assign(pointers[i], std::min(length, MaxBytes));
        }
        const THdf5Handle space = THdf5Handle(Source.Space());
        // Frees the strings, not the pointer array, which the vector owns. It needs the same
        // memory type and the space that says how many pointers there are, and must come after the
        // values are copied.
        H5Dvlen_reclaim(memoryType.Get(), space.Get(), H5P_DEFAULT, pointers.data());
        if (tooLong) Group.Fail(Object, "holds more than " + std::to_string(MaxBytes) + " bytes");
        return values;
    }
    // The size belongs to the type and holds for each string, so it can be checked before size *
    // count bytes are allocated.
    const size_t size = H5Tget_size(type.Get());
    if (size == 0 || size > MaxBytes)
        Group.Fail(Object, "holds strings of " + std::to_string(size) + " bytes, more than " +
                               std::to_string(MaxBytes));
    const THdf5Handle memoryType = StringType(size);
    // With null padding a string may fill its whole slot; a null-terminated type would give up the
    // last byte for the terminator.
    H5Tset_strpad(memoryType.Get(), H5T_STR_NULLPAD);
    std::vector<char> buffer(size * count);
    CheckStatus(Source.Read(memoryType.Get(), buffer.data()), Group, Object, "cannot be read");
    for (size_t i = 0; i < count; ++i) {
        const char* start = buffer.data() + i * size;
        // Stops at the first null byte or at the end of the slot. In slots of four bytes, "ab"
        // with two nulls gives "ab", and "abcd" without a terminator is read whole.
        values[i].assign(start, strnlen(start, size));
    }
    return values;
}

// Numbers the names of in-memory images; atomic so that files opened on different threads get
// different numbers.
std::atomic<unsigned> MemoryFileCounter{0};

// The observer and its context belong together and are set by SetHdf5ReadObserver. They are plain
// globals without a lock.
THdf5ReadObserver GObserver = nullptr;
void* GObserverContext = nullptr;

// Called before the object is looked up, so requests for missing objects are reported too.
// Attributes come as Object@Name, giving for example "/entry/data@units". The queries Exists,
// HasAttribute, IsGroup and ChildNames do not report.
void Observe(const THdf5Group& Group, const std::string& Object) {
    if (GObserver) GObserver(Group.ChildPath(Object), GObserverContext);
}

} // namespace

// ---------------------------------------------------------------------------------------------

THdf5Handle& THdf5Handle::operator=(THdf5Handle&& Other) noexcept {
    // The old id is closed before the new one is taken over, and Other is emptied so that only one
    // handle closes it. Without the self check, a move onto itself would close the id it is meant
    // to keep.
    if (this != &Other) {
        Close();
        FId = Other.FId;
        Other.FId = -1;
    }
    return *this;
}

// The library wants a different close call for each kind of object, so the kind is asked from the
// id itself. Results are ignored because this must not throw; where a failed close matters, as in
// THdf5MemoryFile::Close, the id is closed directly.
void THdf5Handle::Close() noexcept {
    if (FId < 0) return;
    switch (H5Iget_type(FId)) {
    case H5I_FILE:
        H5Fclose(FId);
        break;
    case H5I_GROUP:
        H5Gclose(FId);
        break;
    case H5I_DATASET:
        H5Dclose(FId);
        break;
    case H5I_ATTR:
        H5Aclose(FId);
        break;
    case H5I_DATATYPE:
        H5Tclose(FId);
        break;
    case H5I_DATASPACE:
        H5Sclose(FId);
        break;
    case H5I_GENPROP_LST:
        H5Pclose(FId);
        break;
    default:
        // An id of another kind is let go by dropping its reference.
        H5Idec_ref(FId);
        break;
    }
    FId = -1;
}

// ---------------------------------------------------------------------------------------------

void THdf5Group::Fail(const std::string& Object, const std::string& What) const {
    // Always throws, and callers rely on that: they go on as if the failed condition could not
    // hold. What continues the path as a sentence, as in "run.nxs: /entry/data: is missing".
    throw EVesquinError(FFileName + ": " + ChildPath(Object) + ": " + What);
}

// The root already ends in a slash, so it gets no second one: "entry" below "/" is "/entry", and
// "data" below that is "/entry/data". An empty name means the group itself.
std::string THdf5Group::ChildPath(const std::string& Name) const {
    if (Name.empty()) return FPath;
    return FPath == "/" ? "/" + Name : FPath + "/" + Name;
}

// Fails when the name is already taken, since the library does not replace a link. The class is
// set through the new group with an empty object name; an empty NXClass writes no attribute.
THdf5Group THdf5Group::CreateGroup(const std::string& Name, const std::string& NXClass) {
    const THdf5Handle creation = UntimedCreation(H5P_GROUP_CREATE);
    THdf5Group group(
        Checked(H5Gcreate2(Id(), Name.c_str(), H5P_DEFAULT, creation.Get(), H5P_DEFAULT), *this,
                Name, "cannot be created"),
        FFileName, ChildPath(Name));
    if (!NXClass.empty()) group.SetAttribute("", "NX_class", NXClass);
    return group;
}

namespace {

// FileType fixes the bytes in the file and MemoryType describes Data; the library converts between
// them. Numbers are stored little-endian whatever the host, so files do not depend on the machine
// that wrote them.
void WriteDataset(THdf5Group& Group, const std::string& Name, hid_t FileType, hid_t MemoryType,
                  hid_t Space, const void* Data) {
    const THdf5Handle creation = UntimedCreation(H5P_DATASET_CREATE);
    const THdf5Handle dataset = Checked(H5Dcreate2(Group.Id(), Name.c_str(), FileType, Space,
                                                   H5P_DEFAULT, creation.Get(), H5P_DEFAULT),
                                        Group, Name, "cannot be created");
    // An empty dataset is created but not written, as Data may then be null. ReadNumbers accepts
    // missing storage for zero elements for the same reason.
    if (H5Sget_simple_extent_npoints(Space) > 0)
        CheckStatus(H5Dwrite(dataset.Get(), MemoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, Data), Group,
                    Name, "cannot be written");
}

// The object an attribute goes on: the group itself or a dataset below it.
THdf5Handle AttributeOwner(const THdf5Group& Group, const std::string& Object) {
    // A dot names the group itself, which is how an empty Object is passed to the library
    // throughout.
    return Checked(H5Oopen(Group.Id(), Object.empty() ? "." : Object.c_str(), H5P_DEFAULT), Group,
                   Object, "cannot be opened");
}

// Creating an attribute that already exists fails, so each name can be set once per object. Error
// messages name it as "data@units", or "@units" on the group itself.
void WriteAttribute(const THdf5Group& Group, const std::string& Object, const std::string& Name,
                    hid_t FileType, hid_t MemoryType, hid_t Space, const void* Data) {
    const THdf5Handle owner = AttributeOwner(Group, Object);
    const std::string what = Object.empty() ? "@" + Name : Object + "@" + Name;
    const THdf5Handle attribute =
        Checked(H5Acreate2(owner.Get(), Name.c_str(), FileType, Space, H5P_DEFAULT, H5P_DEFAULT),
                Group, what, "cannot be created");
    CheckStatus(H5Awrite(attribute.Get(), MemoryType, Data), Group, what, "cannot be written");
}

THdf5Handle ScalarSpace() {
    return THdf5Handle(H5Screate(H5S_SCALAR));
}

// Text is stored as fixed-length strings: their size is in the type, so that a reader knows what
// it takes before it reads (the library's size query for variable-length text fails on single
// values).
THdf5Handle FixedStringType(const std::vector<std::string>& Values) {
    // HDF5 has no string type of length zero, so empty strings still take one byte. For "a",
    // "abcd" and "" the size is 4.
    size_t size = 1;
    for (const std::string& value : Values) size = std::max(size, value.size());
    THdf5Handle type = StringType(size);
    // Padding with nulls lets the longest value fill its slot without a terminator, which the size
    // above does not count.
    H5Tset_strpad(type.Get(), H5T_STR_NULLPAD);
    return type;
}

// Lays the values out in slots of Size bytes, the form WriteDataset expects: "ab" and "abcd" with
// Size 4 give "ab", two nulls, "abcd". No value may be longer than Size; the callers ensure this
// by taking Size from FixedStringType of the same values.
std::vector<char> FixedStrings(const std::vector<std::string>& Values, size_t Size) {
    // At least one slot is made, so data() is a valid pointer even for an empty list.
    std::vector<char> buffer(std::max<size_t>(Values.size(), 1) * Size, '\0');
    for (size_t i = 0; i < Values.size(); ++i)
        std::memcpy(buffer.data() + i * Size, Values[i].data(), Values[i].size());
    return buffer;
}

} // namespace

void THdf5Group::WriteString(const std::string& Name, const std::string& Value) {
    const THdf5Handle type = FixedStringType({Value});
    // The space and the buffer are temporaries that live until the end of this statement, so the
    // id and the pointer stay valid for the whole write.
    WriteDataset(*this, Name, type.Get(), type.Get(), ScalarSpace().Get(),
                 FixedStrings({Value}, H5Tget_size(type.Get())).data());
}

void THdf5Group::WriteInt64(const std::string& Name, int64_t Value) {
    WriteDataset(*this, Name, H5T_STD_I64LE, H5T_NATIVE_INT64, ScalarSpace().Get(), &Value);
}

void THdf5Group::WriteDouble(const std::string& Name, double Value) {
    WriteDataset(*this, Name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, ScalarSpace().Get(), &Value);
}

void THdf5Group::WriteUInt64Array(const std::string& Name, const std::vector<uint64_t>& Values,
                                  const std::vector<uint64_t>& Dims) {
    // The library takes the number of elements from the shape alone, so a mismatch would make it
    // read beyond Values or drop some. Dims of {2, 3} need exactly six values, with the last
    // dimension varying fastest.
    if (ElementCount(Dims) != Values.size()) Fail(Name, "shape does not fit its values");
    WriteDataset(*this, Name, H5T_STD_U64LE, H5T_NATIVE_UINT64, SimpleSpace(Dims).Get(),
                 Values.data());
}

void THdf5Group::WriteDoubleArray(const std::string& Name, const std::vector<double>& Values,
                                  const std::vector<uint64_t>& Dims) {
    // The same guard as for the unsigned array: the write trusts the shape, not the length of
    // Values.
    if (ElementCount(Dims) != Values.size()) Fail(Name, "shape does not fit its values");
    WriteDataset(*this, Name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, SimpleSpace(Dims).Get(),
                 Values.data());
}

// The shape is made from the length of the list, so the two cannot disagree.
void THdf5Group::WriteInt64Array(const std::string& Name, const std::vector<int64_t>& Values) {
    WriteDataset(*this, Name, H5T_STD_I64LE, H5T_NATIVE_INT64, SimpleSpace({Values.size()}).Get(),
                 Values.data());
}

void THdf5Group::WriteStringArray(const std::string& Name, const std::vector<std::string>& Values) {
    // One type serves the whole array, so each string takes as much room as the longest.
    const THdf5Handle type = FixedStringType(Values);
    WriteDataset(*this, Name, type.Get(), type.Get(), SimpleSpace({Values.size()}).Get(),
                 FixedStrings(Values, H5Tget_size(type.Get())).data());
}

void THdf5Group::SetAttribute(const std::string& Object, const std::string& Name,
                              const std::string& Value) {
    // An empty Object puts the attribute on this group, otherwise on the named child, which must
    // already exist.
    const THdf5Handle type = FixedStringType({Value});
    WriteAttribute(*this, Object, Name, type.Get(), type.Get(), ScalarSpace().Get(),
                   FixedStrings({Value}, H5Tget_size(type.Get())).data());
}

void THdf5Group::SetAttribute(const std::string& Object, const std::string& Name, int64_t Value) {
    WriteAttribute(*this, Object, Name, H5T_STD_I64LE, H5T_NATIVE_INT64, ScalarSpace().Get(),
                   &Value);
}

void THdf5Group::SetAttribute(const std::string& Object, const std::string& Name, double Value) {
    WriteAttribute(*this, Object, Name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE, ScalarSpace().Get(),
                   &Value);
}

void THdf5Group::SetAttribute(const std::string& Object, const std::string& Name,
                              const std::vector<std::string>& Values) {
    // Stored as a one-dimensional list even for one value, which matches the exact shape
    // ReadStringListAttribute asks for.
    const THdf5Handle type = FixedStringType(Values);
    WriteAttribute(*this, Object, Name, type.Get(), type.Get(), SimpleSpace({Values.size()}).Get(),
                   FixedStrings(Values, H5Tget_size(type.Get())).data());
}

void THdf5Group::SetAttribute(const std::string& Object, const std::string& Name,
                              const std::vector<int64_t>& Values) {
    WriteAttribute(*this, Object, Name, H5T_STD_I64LE, H5T_NATIVE_INT64,
                   SimpleSpace({Values.size()}).Get(), Values.data());
}

void THdf5Group::SetAttribute(const std::string& Object, const std::string& Name,
                              const std::vector<double>& Values) {
    WriteAttribute(*this, Object, Name, H5T_IEEE_F64LE, H5T_NATIVE_DOUBLE,
                   SimpleSpace({Values.size()}).Get(), Values.data());
}

// ---------------------------------------------------------------------------------------------

bool THdf5Group::Exists(const std::string& Name) const {
    // Only direct children are looked up. A path is refused because the library's link check needs
    // all groups before the last name to exist.
    if (Name.empty() || Name.find('/') != std::string::npos) return false;
    const htri_t exists = H5Lexists(Id(), Name.c_str(), H5P_DEFAULT);
    // A failed check counts as absent; the call just clears the error stack.
    if (exists < 0) LibraryReason();
    return exists > 0;
}

bool THdf5Group::HasAttribute(const std::string& Object, const std::string& Name) const {
    // The object is checked first, since asking for an attribute of a missing object is a library
    // error and not a plain no.
    if (!Object.empty() && !Exists(Object)) return false;
    const htri_t exists =
        H5Aexists_by_name(Id(), Object.empty() ? "." : Object.c_str(), Name.c_str(), H5P_DEFAULT);
    if (exists < 0) LibraryReason();
    return exists > 0;
}

bool THdf5Group::IsGroup(const std::string& Name) const {
    if (!Exists(Name)) return false;
    // A link can exist without leading anywhere, as a dangling soft link does, so the object is
    // really opened. If that fails the answer is false, not an exception.
    const hid_t object = H5Oopen(Id(), Name.c_str(), H5P_DEFAULT);
    if (object < 0) {
        LibraryReason();
        return false;
    }
    // The handle owns the id from here on, so it is closed after its kind has been read.
    const THdf5Handle handle(object);
    return H5Iget_type(object) == H5I_GROUP;
}

THdf5Group THdf5Group::OpenGroup(const std::string& Name) const {
    // The checks go from missing to wrong kind to failed open, so that the message names the most
    // specific cause.
    Observe(*this, Name);
    if (!Exists(Name)) Fail(Name, "is missing");
    if (!IsGroup(Name)) Fail(Name, "is not a group");
    return THdf5Group(
        Checked(H5Gopen2(Id(), Name.c_str(), H5P_DEFAULT), *this, Name, "cannot be opened"),
        FFileName, ChildPath(Name));
}

// Names come in increasing name order, whatever order they were created in. The count is checked
// against Limit before a name is read, so a large group is refused early.
std::vector<std::string> THdf5Group::ChildNames(size_t Limit) const {
    H5G_info_t info;
    CheckStatus(H5Gget_info(Id(), &info), *this, "", "cannot be listed");
    if (info.nlinks > Limit)
        Fail("", "holds " + std::to_string(info.nlinks) + " objects, more than " +
                     std::to_string(Limit));
    std::vector<std::string> names;
    for (hsize_t i = 0; i < info.nlinks; ++i) {
        // Called with no buffer, the library returns just the length, without the terminator. For
        // "data" that is 4: the string gets 5 bytes for the second call and is then cut back to 4.
        const ssize_t length =
            H5Lget_name_by_idx(Id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, nullptr, 0, H5P_DEFAULT);
        if (length < 0 || length > 1024) Fail("", "holds an object whose name cannot be read");
        std::string name(static_cast<size_t>(length) + 1, '\0');
        H5Lget_name_by_idx(Id(), ".", H5_INDEX_NAME, H5_ITER_INC, i, name.data(), name.size(),
                           H5P_DEFAULT);
        name.resize(static_cast<size_t>(length));
        names.push_back(std::move(name));
    }
    return names;
}

namespace {

// A group of this name passes the existence check, and H5Dopen2 then refuses it, hence the
// message.
THdf5Handle OpenDataset(const THdf5Group& Group, const std::string& Name) {
    Observe(Group, Name);
    if (!Group.Exists(Name)) Group.Fail(Name, "is missing");
    return Checked(H5Dopen2(Group.Id(), Name.c_str(), H5P_DEFAULT), Group, Name,
                   "is not a dataset");
}

// What is filled in before anything can fail and handed back, so that the caller's later messages
// name the attribute in the same way.
THdf5Handle OpenAttribute(const THdf5Group& Group, const std::string& Object,
                          const std::string& Name, std::string& What) {
    What = Object.empty() ? "@" + Name : Object + "@" + Name;
    Observe(Group, What);
    if (!Group.HasAttribute(Object, Name)) Group.Fail(What, "is missing");
    return Checked(H5Aopen_by_name(Group.Id(), Object.empty() ? "." : Object.c_str(), Name.c_str(),
                                   H5P_DEFAULT, H5P_DEFAULT),
                   Group, What, "cannot be opened");
}

} // namespace

// Lets a caller learn the extents before it asks for the values. A scalar is refused whatever the
// Rank.
std::vector<uint64_t> THdf5Group::Shape(const std::string& Name, int Rank) const {
    const THdf5Handle dataset = OpenDataset(*this, Name);
    const TShape shape = CheckedShape({false, dataset.Get()}, *this, Name);
    if (shape.Class != H5S_SIMPLE || static_cast<int>(shape.Dims.size()) != Rank)
        Fail(Name, "does not have " + std::to_string(Rank) + " dimensions");
    return shape.Dims;
}

std::string THdf5Group::ReadString(const std::string& Name, size_t MaxBytes) const {
    // The dataset handle must stay in scope during the read, because the TSource only borrows its
    // id. The single-value readers below work the same way.
    const THdf5Handle dataset = OpenDataset(*this, Name);
    return ReadStrings({false, dataset.Get()}, {}, MaxBytes, *this, Name).front();
}

int64_t THdf5Group::ReadInt64(const std::string& Name) const {
    const THdf5Handle dataset = OpenDataset(*this, Name);
    return ReadNumbers<int64_t>({false, dataset.Get()}, TValueKind::Integer, H5T_NATIVE_INT64, {},
                                *this, Name)
        .front();
}

double THdf5Group::ReadDouble(const std::string& Name) const {
    const THdf5Handle dataset = OpenDataset(*this, Name);
    return ReadNumbers<double>({false, dataset.Get()}, TValueKind::Number, H5T_NATIVE_DOUBLE, {},
                               *this, Name)
        .front();
}

// Dims is what the caller expects, not a hint: another shape in the file is an error. The values
// come flat with the last dimension varying fastest, so for {2, 3} element (1, 2) is at index 5.
std::vector<uint64_t> THdf5Group::ReadUInt64Array(const std::string& Name,
                                                  const std::vector<uint64_t>& Dims) const {
    const THdf5Handle dataset = OpenDataset(*this, Name);
    return ReadNumbers<uint64_t>({false, dataset.Get()}, TValueKind::Unsigned, H5T_NATIVE_UINT64,
                                 Dims, *this, Name);
}

// Finds out whether the values lie in the file exactly as they would in memory, so that they can
// be taken from byte Offset on without the library. False means only that the normal read is
// needed, and Offset is then unchanged. A missing dataset, a wrong type or a wrong shape still
// throws, as in ReadUInt64Array.
bool THdf5Group::PlainUInt64Offset(const std::string& Name, const std::vector<uint64_t>& Dims,
                                   uint64_t& Offset) const {
    // The stored bytes are little-endian, so on another host they would need converting.
    if constexpr (std::endian::native != std::endian::little) return false;
    const THdf5Handle dataset = OpenDataset(*this, Name);
    const TSource source{false, dataset.Get()};
    const THdf5Handle type = Checked(source.Type(), *this, Name, "has no readable type");
    CheckType(type.Get(), TValueKind::Unsigned, *this, Name);
    CheckDims(CheckedShape(source, *this, Name), Dims, *this, Name);
    // CheckType also lets narrower or big-endian unsigned types through; those need the library's
    // conversion.
    if (H5Tequal(type.Get(), H5T_STD_U64LE) <= 0) return false;
    const THdf5Handle creation(H5Dget_create_plist(dataset.Get()));
    // Chunked data may be scattered over the file, compact data lies in the object's header, and
    // filtered data is encoded; none of them is one plain run of values.
    if (!creation.Valid() || H5Pget_layout(creation.Get()) != H5D_CONTIGUOUS ||
        H5Pget_nfilters(creation.Get()) != 0)
        return false;
    const haddr_t address = H5Dget_offset(dataset.Get());
    const THdf5Handle file(H5Iget_file_id(dataset.Get()));
    hsize_t fileSize = 0;
    // The address is undefined as long as no storage has been allocated, for example for a dataset
    // that was never written.
    if (address == HADDR_UNDEF || !file.Valid() || H5Fget_filesize(file.Get(), &fileSize) < 0) {
        LibraryReason();
        return false;
    }
    const uint64_t bytes = ElementCount(Dims) * sizeof(uint64_t);
    // Subtracting after the first test avoids a sum that could wrap around. In a file of 1000
    // bytes with address 900, 12 values (96 bytes) fit and 13 (104 bytes) do not.
    if (address > fileSize || bytes > fileSize - address) return false;
    Offset = address;
    return true;
}

std::vector<double> THdf5Group::ReadDoubleArray(const std::string& Name,
                                                const std::vector<uint64_t>& Dims) const {
    const THdf5Handle dataset = OpenDataset(*this, Name);
    return ReadNumbers<double>({false, dataset.Get()}, TValueKind::Number, H5T_NATIVE_DOUBLE, Dims,
                               *this, Name);
}

std::vector<int64_t> THdf5Group::ReadInt64List(const std::string& Name, size_t MaxCount) const {
    const THdf5Handle dataset = OpenDataset(*this, Name);
    const TSource source{false, dataset.Get()};
    // ListDims reads the actual length and limits it, and ReadNumbers then reads exactly that
    // shape. A scalar comes back as a list of one.
    return ReadNumbers<int64_t>(source, TValueKind::Integer, H5T_NATIVE_INT64,
                                ListDims(source, MaxCount, *this, Name), *this, Name);
}

// MaxCount limits the number of strings and MaxBytes the length of each one.
std::vector<std::string> THdf5Group::ReadStringList(const std::string& Name, size_t MaxCount,
                                                    size_t MaxBytes) const {
    const THdf5Handle dataset = OpenDataset(*this, Name);
    const TSource source{false, dataset.Get()};
    return ReadStrings(source, ListDims(source, MaxCount, *this, Name), MaxBytes, *this, Name);
}

std::string THdf5Group::ReadStringAttribute(const std::string& Object, const std::string& Name,
                                            size_t MaxBytes) const {
    std::string what;
    const THdf5Handle attribute = OpenAttribute(*this, Object, Name, what);
    // With IsAttribute true the read goes through the H5A functions; the checks are otherwise
    // those of a dataset.
    return ReadStrings({true, attribute.Get()}, {}, MaxBytes, *this, what).front();
}

int64_t THdf5Group::ReadInt64Attribute(const std::string& Object, const std::string& Name) const {
    std::string what;
    const THdf5Handle attribute = OpenAttribute(*this, Object, Name, what);
    return ReadNumbers<int64_t>({true, attribute.Get()}, TValueKind::Integer, H5T_NATIVE_INT64, {},
                                *this, what)
        .front();
}

double THdf5Group::ReadDoubleAttribute(const std::string& Object, const std::string& Name) const {
    std::string what;
    const THdf5Handle attribute = OpenAttribute(*this, Object, Name, what);
    return ReadNumbers<double>({true, attribute.Get()}, TValueKind::Number, H5T_NATIVE_DOUBLE, {},
                               *this, what)
        .front();
}

// Gives the length without reading the values, for use as the Count of the list readers below. A
// scalar attribute gives 0, as an empty list does.
size_t THdf5Group::AttributeListLength(const std::string& Object, const std::string& Name,
                                       size_t MaxCount) const {
    std::string what;
    const THdf5Handle attribute = OpenAttribute(*this, Object, Name, what);
    const std::vector<uint64_t> dims = ListDims({true, attribute.Get()}, MaxCount, *this, what);
    return dims.empty() ? 0 : static_cast<size_t>(dims[0]);
}

std::vector<int64_t> THdf5Group::ReadInt64ListAttribute(const std::string& Object,
                                                        const std::string& Name,
                                                        size_t Count) const {
    std::string what;
    const THdf5Handle attribute = OpenAttribute(*this, Object, Name, what);
    // {Count} asks for one dimension of exactly that length, so a scalar is refused even when
    // Count is 1.
    return ReadNumbers<int64_t>({true, attribute.Get()}, TValueKind::Integer, H5T_NATIVE_INT64,
                                {Count}, *this, what);
}

std::vector<double> THdf5Group::ReadDoubleListAttribute(const std::string& Object,
                                                        const std::string& Name,
                                                        size_t Count) const {
    std::string what;
    const THdf5Handle attribute = OpenAttribute(*this, Object, Name, what);
    return ReadNumbers<double>({true, attribute.Get()}, TValueKind::Number, H5T_NATIVE_DOUBLE,
                               {Count}, *this, what);
}

std::vector<std::string> THdf5Group::ReadStringListAttribute(const std::string& Object,
                                                             const std::string& Name, size_t Count,
                                                             size_t MaxBytes) const {
    std::string what;
    const THdf5Handle attribute = OpenAttribute(*this, Object, Name, what);
    // Count must match exactly as for the numeric lists, while MaxBytes is an upper limit for each
    // string.
    return ReadStrings({true, attribute.Get()}, {Count}, MaxBytes, *this, what);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The default step is 4 << 20, or 4194304 bytes (4 MiB).
THdf5Handle CoreFileAccess(size_t Increment = 4 << 20) {
    Quiet();
    THdf5Handle access(H5Pcreate(H5P_FILE_ACCESS));
    // Grown in steps of Increment, never written to disk by the library itself.
    H5Pset_fapl_core(access.Get(), Increment, false);
    return access;
}

} // namespace

THdf5MemoryFile::THdf5MemoryFile(const std::string& FileName, const std::string& Path,
                                 size_t ExpectedBytes)
    : FRoot(THdf5Handle(), FileName, "/") {
    Quiet();
    // The growth step is the expected size but at least 65536 bytes: an estimate of 1000 still
    // gives 65536, so a low estimate does not lead to many tiny steps.
    THdf5Handle access(H5Pcreate(H5P_FILE_ACCESS));
    // Kept in memory, grown in one step, written whole at the close.
    H5Pset_fapl_core(access.Get(), std::max<size_t>(ExpectedBytes, 1 << 16), true);
    // The format of HDF5 1.8 on: every piece of metadata carries a checksum, which readers
    // verify, so that a damaged file is refused before its metadata is believed.
    H5Pset_libver_bounds(access.Get(), H5F_LIBVER_V18, H5F_LIBVER_V18);
    const THdf5Handle creation = UntimedCreation(H5P_FILE_CREATE);
    // An existing file at Path is replaced. Errors name FileName, which may differ from the path
    // actually written.
    const hid_t file = H5Fcreate(Path.c_str(), H5F_ACC_TRUNC, creation.Get(), access.Get());
    if (file < 0) throw EVesquinError(FileName + ": cannot be made" + LibraryReason());
    FFile = THdf5Handle(file);
    FRoot = THdf5Group(THdf5Handle(H5Gopen2(file, "/", H5P_DEFAULT)), FileName, "/");
}

void THdf5MemoryFile::Close() {
    const std::string name = FRoot.FileName();
    // The library keeps a file open while objects in it are open, so the root group has to go
    // first. Otherwise H5Fclose could succeed with the writing still to come, and a failure then
    // would go unnoticed. Other groups taken from this file must be gone for the same reason.
    FRoot = THdf5Group(THdf5Handle(), name, "/");
    const hid_t file = FFile.Release();
    // This close is what writes the file, so its result is checked here and not left to
    // THdf5Handle, which ignores it. A second call finds no id and does nothing.
    if (file >= 0 && H5Fclose(file) < 0)
        throw EVesquinError(name + ": cannot be written" + LibraryReason());
}

THdf5ReadFile::THdf5ReadFile(const std::string& Path, const std::string& FileName)
    : FRoot(THdf5Handle(), FileName, "/") {
    Quiet();
    struct stat info;
    // Asked from the system first, because its reason, such as a missing file or a lack of
    // permission, is clearer than the library's.
    if (stat(Path.c_str(), &info) != 0)
        throw EVesquinError("Cannot open file " + FileName + ": " + std::strerror(errno));
    // Keeps directories, pipes and devices away from the library.
    if (!S_ISREG(info.st_mode)) throw EVesquinError(FileName + " is not a file");
    // Zero means another format and a negative result a failed check; both give the same message,
    // so the library's reason is dropped.
    if (H5Fis_hdf5(Path.c_str()) <= 0) {
        LibraryReason();
        throw EVesquinError(FileName + " is not an HDF5 file");
    }
    const hid_t file = H5Fopen(Path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (file < 0) throw EVesquinError(FileName + ": cannot be opened" + LibraryReason());
    // Stored before the root is opened, so that the file does not stay open if that fails.
    FFile = THdf5Handle(file);
    const hid_t root = H5Gopen2(file, "/", H5P_DEFAULT);
    if (root < 0) throw EVesquinError(FileName + ": /: cannot be opened" + LibraryReason());
    FRoot = THdf5Group(THdf5Handle(root), FileName, "/");
}

THdf5ReadFile::THdf5ReadFile(const std::string& FileName, const void* Data, size_t Size)
    : FRoot(THdf5Handle(), FileName, "/") {
    static const char Signature[] = "\x89HDF\r\n\x1a\n";
    // The library looks for its signature at 0, 512, 1024, ...; our files have it at 0.
    if (Size < 8 || std::memcmp(Data, Signature, 8) != 0)
        throw EVesquinError(FileName + " is not an HDF5 file");
    // This access keeps the file in memory with no copy on disk, so opening an image creates no
    // file.
    const THdf5Handle access = CoreFileAccess();
    // The cast is needed because the library's parameter is not const. By default the library
    // copies the image, so Data need not outlive this constructor.
    if (H5Pset_file_image(access.Get(), const_cast<void*>(Data), Size) < 0)
        throw EVesquinError(FileName + ": cannot be opened" + LibraryReason());
    // The name refers to no file on disk. It differs for each image because the library could
    // otherwise take two open images for the same file.
    const std::string name = "vesquin-image-" + std::to_string(MemoryFileCounter++) + ".nxs";
    const hid_t file = H5Fopen(name.c_str(), H5F_ACC_RDONLY, access.Get());
    if (file < 0) throw EVesquinError(FileName + ": cannot be opened" + LibraryReason());
    FFile = THdf5Handle(file);
    const hid_t root = H5Gopen2(file, "/", H5P_DEFAULT);
    if (root < 0) throw EVesquinError(FileName + ": /: cannot be opened" + LibraryReason());
    FRoot = THdf5Group(THdf5Handle(root), FileName, "/");
}

// There is one observer at a time: a new one replaces the last, and nullptr turns reporting off.
// Context is passed back unchanged and must stay valid while the observer is set.
void SetHdf5ReadObserver(THdf5ReadObserver Observer, void* Context) {
    GObserver = Observer;
    GObserverContext = Context;
}

std::string Hdf5LibraryVersion() {
    unsigned major = 0, minor = 0, release = 0;
    // Asks the library in use at run time, which may differ from the headers the program was
    // compiled with.
    H5get_libversion(&major, &minor, &release);
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(release);
}
