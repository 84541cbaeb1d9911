/*
 * Runs a file reader in a forked child process, so that a crash or memory exhaustion inside the
 * reader ends the child and reaches the caller as an EVesquinError. The child sends progress,
 * result and error records through a pipe. The parent collects them until the pipe ends, reaps the
 * child, and trusts the outcome only after a clean exit. Results cross as one flat byte string,
 * which the writing and reading functions walk in the same order, field for field. Large arrays
 * may stay in the file: the child then sends only their locations and the parent fetches them
 * through Source.
 */
#include "backend/UIsolatedRead.h"

#include "core/UError.h"
#include "core/UMemory.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <new>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESQUIN_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define VESQUIN_ASAN 1
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// The wire form

class TWriter {
public:
    std::string Data;
    // Copies the object's bytes as they lie in memory. Both ends are the same program image after
    // fork, so layout and byte order agree, but T must hold no pointers and own nothing.
    template <class T> void Plain(const T& Value) {
        Data.append(reinterpret_cast<const char*>(&Value), sizeof Value);
    }
    void Text(const std::string& Value) {
        Plain(static_cast<uint64_t>(Value.size()));
        Data += Value;
    }
    template <class T> void Numbers(const std::vector<T>& Values) {
        Plain(static_cast<uint64_t>(Values.size()));
        Data.append(reinterpret_cast<const char*>(Values.data()), Values.size() * sizeof(T));
    }
};

// Keeps a reference, so the string must outlive the reader. FPosition never passes the end of the
// data: every step forward is checked first, which keeps the subtractions from the size from
// wrapping around.
class TReader {
public:
    explicit TReader(const std::string& Data) : FData(Data) {}
    template <class T> T Plain() {
        T value;
        Take(&value, sizeof value);
        return value;
    }
    std::string Text() {
        const uint64_t size = Count(1);
        std::string value(FData.substr(FPosition, size));
        FPosition += size;
        return value;
    }
    template <class T> std::vector<T> Numbers() {
        std::vector<T> values(Count(sizeof(T)));
        Take(values.data(), values.size() * sizeof(T));
        return values;
    }
    bool AtEnd() const { return FPosition == FData.size(); }

private:
    // Reads an element count and refuses it before anything is allocated for it. Dividing the
    // bytes left avoids the overflow that multiplying the count could bring: with 100 bytes left
    // and 8-byte elements, 12 pass and 13 fail.
    uint64_t Count(size_t ElementBytes) {
        const auto count = Plain<uint64_t>();
        if (count > (FData.size() - FPosition) / ElementBytes) Damaged();
        return count;
    }
    void Take(void* Target, size_t Bytes) {
        if (Bytes > FData.size() - FPosition) Damaged();
        // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
        if (Bytes) std::memcpy(Target, FData.data() + FPosition, Bytes);
        FPosition += Bytes;
    }
    [[noreturn]] static void Damaged() {
        throw EVesquinError("The reader of a result file sent damaged data");
    }
    const std::string& FData;
    size_t FPosition = 0;
};

// The order here is the format: a field added, moved or given another type must change in ReadStep
// too, which names each type itself.
void WriteStep(TWriter& W, const TResultStep& S) {
    for (const std::string* text :
         {&S.Kind, &S.Program, &S.Version, &S.Commit, &S.Date, &S.Host, &S.User, &S.CommandLine,
          &S.ScriptName, &S.ScriptText, &S.InputPath, &S.InputModified, &S.InputSHA256})
        W.Text(*text);
    W.Plain(S.InputSize);
    W.Plain(S.Identifier);
    W.Plain(S.MeasStart);
    W.Plain(static_cast<uint64_t>(S.MergedFiles.size()));
    for (const std::string& file : S.MergedFiles) W.Text(file);
}

TResultStep ReadStep(TReader& R) {
    TResultStep s;
    for (std::string* text :
         {&s.Kind, &s.Program, &s.Version, &s.Commit, &s.Date, &s.Host, &s.User, &s.CommandLine,
          &s.ScriptName, &s.ScriptText, &s.InputPath, &s.InputModified, &s.InputSHA256})
        *text = R.Text();
    s.InputSize = R.Plain<int64_t>();
    s.Identifier = R.Plain<int64_t>();
    s.MeasStart = R.Plain<double>();
    const auto files = R.Plain<uint64_t>();
    // The count needs no check of its own: each Text takes at least its 8-byte length, so a count
    // too large soon runs out of data and throws.
    for (uint64_t i = 0; i < files; ++i) s.MergedFiles.push_back(R.Text());
    return s;
}

void WriteHistograms(TWriter& W, const TResultHistograms& H) {
    W.Plain(static_cast<uint64_t>(H.Criteria.size()));
    for (const TResultCriterion& c : H.Criteria) {
        W.Plain(c.Event);
        W.Plain(c.TOFMin);
        W.Plain(c.TOFMax);
        W.Text(c.ROI);
        // Four flags in one byte, lowest bit first: TOFStart and Image1 alone give 1 | 4 = 5.
        // ReadHistograms takes them apart with the masks 1, 2, 4 and 8.
        W.Plain(static_cast<uint8_t>(c.TOFStart | c.TOFStop << 1 | c.Image1 << 2 | c.Image2 << 3));
    }
    W.Plain(static_cast<uint8_t>(H.HasTOF | H.HasImage[0] << 1 | H.HasImage[1] << 2));
    W.Plain(H.TOFMin_us);
    W.Plain(H.TOFMax_us);
    W.Plain(H.TOFConversion_us);
    W.Numbers(H.TOF);
    W.Plain(H.AxisLength);
    W.Numbers(H.Images[0]);
    W.Numbers(H.Images[1]);
}

TResultHistograms ReadHistograms(TReader& R) {
    TResultHistograms h;
    const auto criteria = R.Plain<uint64_t>();
    // Stopping at the end of the data keeps a damaged count from running on; the flags read after
    // the loop then throw.
    for (uint64_t i = 0; i < criteria && !R.AtEnd(); ++i) {
        TResultCriterion c;
        c.Event = R.Plain<int32_t>();
        c.TOFMin = R.Plain<int64_t>();
        c.TOFMax = R.Plain<int64_t>();
        c.ROI = R.Text();
        const auto flags = R.Plain<uint8_t>();
        c.TOFStart = flags & 1;
        c.TOFStop = flags & 2;
        c.Image1 = flags & 4;
        c.Image2 = flags & 8;
        h.Criteria.push_back(std::move(c));
    }
    const auto flags = R.Plain<uint8_t>();
    h.HasTOF = flags & 1;
    h.HasImage = {(flags & 2) != 0, (flags & 4) != 0};
    h.TOFMin_us = R.Plain<double>();
    h.TOFMax_us = R.Plain<double>();
    h.TOFConversion_us = R.Plain<double>();
    h.TOF = R.Numbers<uint64_t>();
    h.AxisLength = R.Plain<int32_t>();
    h.Images[0] = R.Numbers<uint64_t>();
    h.Images[1] = R.Numbers<uint64_t>();
    return h;
}

void WriteBeamline(TWriter& W, const TCAToLogArray& Values) {
    W.Plain(static_cast<uint64_t>(Values.size()));
    for (const TCAToLog& v : Values) {
        W.Plain(v.ID);
        W.Plain(v.Value);
    }
}

TCAToLogArray ReadBeamline(TReader& R) {
    // The count is cut to 1048576 before it sizes the array, so a damaged one cannot ask for
    // boundless memory.
    TCAToLogArray values(static_cast<size_t>(std::min<uint64_t>(R.Plain<uint64_t>(), 1 << 20)));
    for (TCAToLog& v : values) {
        v.ID = R.Plain<int32_t>();
        v.Value = R.Plain<double>();
    }
    return values;
}

// ---------------------------------------------------------------------------------------------
// The child

enum TRecord : char { rcProgress = 'P', rcResult = 'R', rcError = 'E' };

// A record is one kind byte, an 8-byte payload size and the payload, so a two-character object
// path makes 11 bytes. A pipe may take only part of it at a time, hence the loop.
void SendRecord(int Pipe, TRecord Kind, const std::string& Payload) {
    std::string record(1, Kind);
    const uint64_t size = Payload.size();
    record.append(reinterpret_cast<const char*>(&size), sizeof size);
    record += Payload;
    const char* data = record.data();
    size_t left = record.size();
    while (left > 0) {
        const ssize_t written = write(Pipe, data, left);
        if (written < 0 && errno == EINTR) continue;
        // The reader's end is unusable, so nothing more can be reported. The nonzero status keeps
        // the parent from using what it already received.
        if (written <= 0) _exit(3);
        data += written;
        left -= static_cast<size_t>(written);
    }
}

// Address space the child may take beyond what it shares with the program: what the machine can
// give. (The sanitizers reserve huge ranges of their own, so they get no limit.)
void LimitMemory() {
#ifndef VESQUIN_ASAN
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    const uint64_t used = pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    // RLIMIT_AS counts the whole address space, including what fork passed on, so the present size
    // is added to the available memory, with 64 MiB to spare. Beyond the limit allocations fail,
    // which RunChild reports, rather than the machine running short.
    const uint64_t limit = used + AvailableMemory() + (64u << 20);
    const rlimit value{limit, limit};
    setrlimit(RLIMIT_AS, &value);
#endif
}

[[noreturn]] void RunChild(int Pipe, const TResultReader& Reader) {
    // With the default action the child dies at its next write once the parent is gone, even if
    // the program ignores this signal.
    signal(SIGPIPE, SIG_DFL);
    LimitMemory();
    try {
        // Each progress record goes to the pipe at once, so it survives a crash that follows it.
        const TIsolatedResult result =
            Reader([Pipe](const std::string& Object) { SendRecord(Pipe, rcProgress, Object); });
        SendRecord(Pipe, rcResult, SerializeResultFile(result));
    } catch (const EVesquinError& error) {
        SendRecord(Pipe, rcError, error.Message());
    } catch (const std::bad_alloc&) {
        // An empty payload stands for lack of memory; ReadIsolated makes the message from it. This
        // handler must stay ahead of the one for std::exception, which would catch bad_alloc too.
        SendRecord(Pipe, rcError, "");
    } catch (const std::exception& error) {
        SendRecord(Pipe, rcError, error.what());
    }
    close(Pipe);
    // Leaves without running exit handlers or flushing stdio buffers, which are copies of the
    // parent's. Reported errors also end with 0: a nonzero status means the child broke down.
    _exit(0);
}

// Everything the child sent, record by record.
struct TChildReport {
    std::string LastObject;
    bool HasResult = false;
    bool HasError = false;
    std::string Payload;
};

// Reads until the write end is closed everywhere, so the parent must close its own copy first.
TChildReport ReadReport(int Pipe) {
    std::string data;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = read(Pipe, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        data.append(buffer, static_cast<size_t>(got));
    }
    TChildReport report;
    size_t position = 0;
    // 9 is the kind byte plus the 8-byte size. A record cut short by the child's death is dropped,
    // and the whole ones before it still count.
    while (data.size() - position >= 9) {
        const char kind = data[position];
        uint64_t size = 0;
        std::memcpy(&size, data.data() + position + 1, sizeof size);
        if (size > data.size() - position - 9) break;
        std::string payload = data.substr(position + 9, size);
        position += 9 + size;
        if (kind == rcProgress) {
            report.LastObject = std::move(payload);
        } else if (kind == rcResult) {
            report.HasResult = true;
            report.Payload = std::move(payload);
        } else if (kind == rcError) {
            report.HasError = true;
            report.Payload = std::move(payload);
        }
    }
    return report;
}

} // namespace

std::string SerializeResultFile(const TIsolatedResult& Result) {
    const TResultFile& File = Result.File;
    TWriter w;
    w.Plain(static_cast<uint64_t>(File.Entries.size()));
    for (const TResultEntry& e : File.Entries) {
        w.Plain(e.Identifier);
        w.Plain(e.MeasStart);
        w.Plain(e.MeasTime);
        w.Plain(e.Restarts);
        w.Plain(e.ChannelCounts);
        w.Plain(e.Calibration.Offset);
        w.Plain(e.Calibration.K);
        w.Plain(e.Calibration.d);
        WriteBeamline(w, e.BLStatus[0]);
        WriteBeamline(w, e.BLStatus[1]);
        w.Plain(static_cast<uint64_t>(e.Definitions.size()));
        for (const TResultHistograms& h : e.Definitions) WriteHistograms(w, h);
        w.Plain(static_cast<uint64_t>(e.Steps.size()));
        for (const TResultStep& s : e.Steps) WriteStep(w, s);
    }
    w.Plain(static_cast<uint64_t>(Result.Arrays.size()));
    for (const TArrayLocation& a : Result.Arrays) w.Plain(a);
    // A member of a local is not moved by a plain return, so without std::move the whole string
    // would be copied.
    return std::move(w.Data);
}

TIsolatedResult DeserializeResultFile(const std::string& Data) {
    TReader r(Data);
    TIsolatedResult result;
    TResultFile& file = result.File;
    const auto entries = r.Plain<uint64_t>();
    for (uint64_t k = 0; k < entries && !r.AtEnd(); ++k) {
        TResultEntry e;
        e.Identifier = r.Plain<int64_t>();
        e.MeasStart = r.Plain<double>();
        e.MeasTime = r.Plain<int64_t>();
        e.Restarts = r.Plain<int64_t>();
        e.ChannelCounts = r.Plain<std::array<uint64_t, 32>>();
        e.Calibration.Offset = r.Plain<double>();
        e.Calibration.K = r.Plain<double>();
        e.Calibration.d = r.Plain<double>();
        e.BLStatus[0] = ReadBeamline(r);
        e.BLStatus[1] = ReadBeamline(r);
        const auto definitions = r.Plain<uint64_t>();
        for (uint64_t i = 0; i < definitions && !r.AtEnd(); ++i)
            e.Definitions.push_back(ReadHistograms(r));
        const auto steps = r.Plain<uint64_t>();
        for (uint64_t i = 0; i < steps && !r.AtEnd(); ++i) e.Steps.push_back(ReadStep(r));
        file.Entries.push_back(std::move(e));
    }
    const auto arrays = r.Plain<uint64_t>();
    for (uint64_t i = 0; i < arrays && !r.AtEnd(); ++i)
        result.Arrays.push_back(r.Plain<TArrayLocation>());
    // Bytes left over mean that writer and reader disagree about the format.
    if (!r.AtEnd()) throw EVesquinError("The reader of a result file sent damaged data");
    return result;
}

namespace {

// The arrays the child left in the file, taken from it into their places.
TResultFile WithArrays(TIsolatedResult Result, const std::string& FileName,
                       const TByteSource& Source) {
    TResultFile& file = Result.File;
    for (const TArrayLocation& a : Result.Arrays) {
        // The indices come from the child and are checked before use. Array 0 is the TOF spectrum,
        // 1 and 2 are the images. At most 2^40 elements makes 2^43 bytes, so the byte count below
        // cannot overflow.
        if (!Source || a.Entry >= file.Entries.size() ||
            a.Definition >= file.Entries[a.Entry].Definitions.size() || a.Array > 2 ||
            a.Count > (uint64_t{1} << 40))
            throw EVesquinError(FileName + ": the reader sent damaged data");
        TResultHistograms& h = file.Entries[a.Entry].Definitions[a.Definition];
        std::vector<uint64_t>& target = a.Array == 0 ? h.TOF : h.Images[a.Array - 1];
        target.resize(static_cast<size_t>(a.Count));
        Source(target.data(), a.Offset, a.Count * sizeof(uint64_t));
    }
    return std::move(file);
}

} // namespace

TResultFile ReadIsolated(const std::string& FileName, const TResultReader& Reader,
                         const TByteSource& Source) {
    int pipes[2];
    if (pipe(pipes) != 0)
        throw EVesquinError("Cannot read " + FileName + ": " + std::strerror(errno));
    const pid_t child = fork();
    if (child < 0) {
        // Saved because close may change errno.
        const int code = errno;
        close(pipes[0]);
        close(pipes[1]);
        throw EVesquinError("Cannot read " + FileName + ": " + std::strerror(code));
    }
    if (child == 0) {
        close(pipes[0]);
        RunChild(pipes[1], Reader);
    }
    close(pipes[1]);
    // Must come before waitpid: a child with more to send than the pipe holds blocks until it is
    // read, and waiting first would leave both stuck.
    const TChildReport report = ReadReport(pipes[0]);
    close(pipes[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    const std::string where =
        FileName + (report.LastObject.empty() ? "" : ": " + report.LastObject);
    // Tested before the general error case, which would throw an empty message.
    if (exited && report.HasError && report.Payload.empty())
        throw EVesquinError(where + ": would need more memory than this machine has");
    if (exited && report.HasError) throw EVesquinError(report.Payload);
    if (exited && report.HasResult)
        return WithArrays(DeserializeResultFile(report.Payload), FileName, Source);
    // Reached when a signal killed the child, its status was nonzero, or it sent neither result
    // nor error. The last object reported tells where it stopped.
    throw EVesquinError(where + ": the HDF5 library failed on this damaged file" +
                        (WIFSIGNALED(status) ? " (" + std::string(strsignal(WTERMSIG(status))) + ")"
                                             : std::string()));
}
