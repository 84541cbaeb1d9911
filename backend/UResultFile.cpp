/*
 * Converts measurement results to and from an HDF5 file laid out in NeXus groups. EntryFromResults
 * and ResultsFromEntry translate between the program's results list and a TResultEntry, and the
 * Write and Read functions below carry entries to and from the file. They mirror each other name
 * by name, so a change to one side needs the same change on the other. WriteResultFile fills a
 * temporary file and renames it into place. ReadResultFile and ReadResultFileImage run the reader
 * through ReadIsolated, while the variants ending in Here read in the calling process. ProgramStep
 * records the command line that SetProgramCommandLine stored earlier.
 */
#include "backend/UResultFile.h"

#include "backend/UBuildInfo.h"
#include "backend/UHdf5.h"
#include "backend/UIsolatedRead.h"
#include "core/UDateTime.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UMemory.h"
#include "core/UNumberText.h"
#include "core/UServices.h"
#include "core/UTemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <pwd.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Written into each file and also the highest format ReadFile accepts.
constexpr int64_t FormatVersion = 1;
// Limits a reader holds a file to before it believes any count in it.
constexpr size_t MaxEntries = 1000;
constexpr size_t MaxDefinitions = 10000;
// Also bounds the list of merged files inside a single merge step.
constexpr size_t MaxSteps = 100000;
constexpr size_t MaxCriteria = 32;
constexpr size_t MaxBeamlineValues = 100000;
// The 16 spare places are for children of an entry that are not numbered, such as program_name,
// duration and measurement.
constexpr size_t MaxChildren = MaxDefinitions + MaxSteps + 16;
constexpr size_t MaxShortText = 1 << 16;
// 64 MiB, that is 67108864 bytes; applies to the script and the command line.
constexpr size_t MaxScriptText = 64 << 20;
constexpr uint64_t MaxTOFBins = INT32_MAX;

// Pads with zeros to at least Digits digits and never shortens: with two digits, 7 becomes 07 and
// 123 stays 123.
std::string IndexedName(const std::string& Prefix, size_t Number, int Digits) {
    std::string digits = std::to_string(Number);
    if (static_cast<int>(digits.size()) < Digits)
        digits.insert(0, static_cast<size_t>(Digits) - digits.size(), '0');
    return Prefix + digits;
}

// Counts from 1 in the file although Index starts at 0: index 0 is coincidence_1. Entries, in
// contrast, are numbered from 0.
std::string DefinitionName(size_t Index) {
    return "coincidence_" + std::to_string(Index + 1);
}

// Index 0 gives process_01 and index 99 gives process_100. The reader asks for exactly these
// names, so the padding is part of the format.
std::string StepName(size_t Index) {
    return IndexedName("process_", Index + 1, 2);
}

std::string ImageName(size_t Image) {
    return "image_" + std::to_string(Image + 1);
}

// Used for the readable text only; the reader takes the numeric code from the event attribute.
// Codes 0 to 15 are shown from 1, so code 2 is CH3, and a code without a name, such as 16, is
// shown as its number.
std::string ChannelName(int32_t Event) {
    if (Event >= 0 && Event <= 15) return "CH" + std::to_string(Event + 1);
    if (Event == 29) return "MEASSTART";
    if (Event == 30) return "IM1";
    if (Event == 31) return "IM2";
    return "channel code " + std::to_string(Event);
}

// ---------------------------------------------------------------------------------------------
// Counts between the slot's doubles and the file's unsigned 64-bit integers

std::vector<uint64_t> WholeCounts(const std::vector<double>& Values, const std::string& What) {
    std::vector<uint64_t> counts(Values.size());
    for (size_t i = 0; i < Values.size(); ++i) {
        const double value = Values[i];
        // Written as a negated comparison so that NaN fails too. The upper bound is 2^64, the
        // first value that no longer fits, because converting it would be undefined. 2.5 is
        // refused by the trunc test.
        if (!(value >= 0) || value >= 18446744073709551616.0 || std::trunc(value) != value)
            throw EVesquinError(What + " " + std::to_string(i) + " holds " +
                                FloatToStrGeneral(value) +
                                ", not a whole count; result files hold counts only");
        counts[i] = static_cast<uint64_t>(value);
    }
    return counts;
}

// A double holds whole numbers exactly only up to 2^53; larger counts are rounded to a
// neighbouring double.
std::vector<double> AsDoubles(const std::vector<uint64_t>& Counts) {
    return std::vector<double>(Counts.begin(), Counts.end());
}

// The counting error is the square root of the count: 9 gives 3 and 0 gives 0. These arrays serve
// other programs; the reader here does not read them.
std::vector<double> Errors(const std::vector<uint64_t>& Counts) {
    std::vector<double> errors(Counts.size());
    for (size_t i = 0; i < Counts.size(); ++i)
        errors[i] = std::sqrt(static_cast<double>(Counts[i]));
    return errors;
}

int32_t ExactSide(size_t Pixels, const std::string& What) {
    // Rounded before squaring, so a root that comes out slightly below a whole number still finds
    // its side. 65536 pixels give 256; 65537 also round to 256, but 256 x 256 differs and the
    // image is refused.
    const auto side = static_cast<size_t>(std::llround(std::sqrt(static_cast<double>(Pixels))));
    if (side * side != Pixels || side > static_cast<size_t>(MaxAxisLength))
        throw EVesquinError(What + " of " + std::to_string(Pixels) + " pixels is not square");
    return static_cast<int32_t>(side);
}

// ---------------------------------------------------------------------------------------------
// Writing

std::vector<int64_t> Flags(const std::vector<TResultCriterion>& Criteria,
                           bool TResultCriterion::*Flag) {
    // Flag selects the member to collect, so one loop serves all four roles. The result has one
    // element per criterion, in their order.
    std::vector<int64_t> flags;
    for (const TResultCriterion& c : Criteria) flags.push_back(c.*Flag ? 1 : 0);
    return flags;
}

// Stores the criteria as parallel lists, element i of each belonging to criterion i. The text and
// the windows in microseconds are for people and other programs; ReadDefinition rebuilds the
// windows from the whole ticks, which lose nothing to rounding.
void WriteDefinition(THdf5Group& Group, const std::vector<TResultCriterion>& Criteria) {
    std::string text;
    std::vector<int64_t> events, minTicks, maxTicks;
    std::vector<double> minUs, maxUs;
    std::vector<std::string> rois;
    for (const TResultCriterion& c : Criteria) {
        text += (text.empty() ? "" : "\n") + CriterionText(c);
        events.push_back(c.Event);
        minTicks.push_back(c.TOFMin);
        maxTicks.push_back(c.TOFMax);
        minUs.push_back(static_cast<double>(c.TOFMin) * TickMicroseconds);
        maxUs.push_back(static_cast<double>(c.TOFMax) * TickMicroseconds);
        rois.push_back(c.ROI);
    }
    // The string has to exist before the attributes below can be attached to it.
    Group.WriteString("definition", text);
    Group.SetAttribute("definition", "event", events);
    Group.SetAttribute("definition", "window_min_us", minUs);
    Group.SetAttribute("definition", "window_max_us", maxUs);
    Group.SetAttribute("definition", "window_min_ticks", minTicks);
    Group.SetAttribute("definition", "window_max_ticks", maxTicks);
    Group.SetAttribute("definition", "roi", rois);
    Group.SetAttribute("definition", "tof_start", Flags(Criteria, &TResultCriterion::TOFStart));
    Group.SetAttribute("definition", "tof_stop", Flags(Criteria, &TResultCriterion::TOFStop));
    Group.SetAttribute("definition", "image_1", Flags(Criteria, &TResultCriterion::Image1));
    Group.SetAttribute("definition", "image_2", Flags(Criteria, &TResultCriterion::Image2));
}

void WriteTOF(THdf5Group& Group, const TResultHistograms& H) {
    const uint64_t bins = H.TOF.size();
    std::vector<double> edges(bins + 1);
    // Each edge is computed from its own index, so rounding does not add up along the axis. From
    // 10 us with a width of 0.5 us, 4 bins get the 5 edges 10, 10.5, 11, 11.5 and 12.
    for (uint64_t k = 0; k <= bins; ++k)
        edges[k] = static_cast<double>(k) * H.TOFConversion_us + H.TOFMin_us;
    Group.WriteUInt64Array("counts", H.TOF, {bins});
    Group.SetAttribute("counts", "units", std::string("counts"));
    Group.SetAttribute("counts", "long_name", std::string("coincidences per time-of-flight bin"));
    Group.WriteDoubleArray("counts_errors", Errors(H.TOF), {bins});
    Group.WriteDoubleArray("tof", edges, {bins + 1});
    Group.SetAttribute("tof", "units", std::string("us"));
    Group.SetAttribute("tof", "long_name", std::string("time of flight (bin edges)"));
    // ReadTOF takes the range and the bin width from these three attributes and not from the
    // edges.
    Group.SetAttribute("tof", "tof_min_us", H.TOFMin_us);
    Group.SetAttribute("tof", "tof_max_us", H.TOFMax_us);
    Group.SetAttribute("tof", "bin_width_us", H.TOFConversion_us);
    // An empty object name puts the attribute on the group itself. By the NeXus convention,
    // signal, axes and the indices tell a viewer what to plot against what.
    Group.SetAttribute("", "signal", std::string("counts"));
    Group.SetAttribute("", "axes", std::vector<std::string>{"tof"});
    Group.SetAttribute("", "tof_indices", int64_t{0});
}

// Pixel edges in normalised image units: pixel k sits at k / (L - 1) - 0.5.
std::vector<double> PixelEdges(int32_t Side) {
    std::vector<double> edges(static_cast<size_t>(Side) + 1);
    // One pixel has no distance to a neighbour, and the step below would divide by zero.
    if (Side == 1) return {-0.5, 0.5};
    const double step = 1.0 / (Side - 1);
    // The edges lie half a step outside the pixel centres. For 5 pixels the step is 0.25, the
    // centres run from -0.5 to 0.5 and the edges from -0.625 to 0.625.
    for (int32_t k = 0; k <= Side; ++k) edges[k] = (k - 0.5) * step - 0.5;
    return edges;
}

void WriteImage(THdf5Group& Parent, size_t Image, const TResultHistograms& H) {
    THdf5Group group = Parent.CreateGroup(ImageName(Image), "NXdata");
    const auto side = static_cast<uint64_t>(H.AxisLength);
    // Images are square, so the same edges serve both x and y.
    const std::vector<double> edges = PixelEdges(H.AxisLength);
    group.WriteUInt64Array("counts", H.Images[Image], {side, side});
    group.SetAttribute("counts", "units", std::string("counts"));
    group.SetAttribute("counts", "long_name",
                       std::string("coincidences per pixel, counts[row][column]"));
    group.WriteDoubleArray("counts_errors", Errors(H.Images[Image]), {side, side});
    group.WriteDoubleArray("x", edges, {side + 1});
    group.SetAttribute("x", "units", std::string("dimensionless"));
    group.SetAttribute("x", "long_name",
                       std::string("x, normalised (column; -0.5 left to +0.5 right)"));
    group.WriteDoubleArray("y", edges, {side + 1});
    group.SetAttribute("y", "units", std::string("dimensionless"));
    group.SetAttribute("y", "long_name",
                       std::string("y, normalised (row; -0.5 bottom to +0.5 top, row 0 at the "
                                   "bottom as the image windows draw it)"));
    group.SetAttribute("", "signal", std::string("counts"));
    // The order follows the dimensions of counts: y belongs to the row, dimension 0, and x to the
    // column, dimension 1. Swapping them would show the image transposed.
    group.SetAttribute("", "axes", std::vector<std::string>{"y", "x"});
    group.SetAttribute("", "y_indices", int64_t{0});
    group.SetAttribute("", "x_indices", int64_t{1});
    group.SetAttribute("", "axis_length", int64_t{H.AxisLength});
}

void WriteHistograms(THdf5Group& Entry, size_t Index, const TResultHistograms& H) {
    THdf5Group group = Entry.CreateGroup(DefinitionName(Index), "NXdata");
    // The three flags are written even when they are 0, because ReadHistograms requires them and
    // opens only the arrays they announce.
    group.SetAttribute("", "has_tof", int64_t{H.HasTOF ? 1 : 0});
    group.SetAttribute("", "has_image_1", int64_t{H.HasImage[0] ? 1 : 0});
    group.SetAttribute("", "has_image_2", int64_t{H.HasImage[1] ? 1 : 0});
    WriteDefinition(group, H.Criteria);
    if (H.HasTOF) WriteTOF(group, H);
    for (size_t k = 0; k < 2; ++k)
        if (H.HasImage[k]) WriteImage(group, k, H);
}

// Two arrays of equal length, where identifier i belongs to value i. Without values the group is
// still created with empty arrays, as ReadMeasurement opens both beamline groups regardless.
void WriteBeamline(THdf5Group& Parent, const std::string& Name, const TCAToLogArray& Values) {
    THdf5Group group = Parent.CreateGroup(Name, "NXcollection");
    std::vector<int64_t> ids;
    std::vector<double> values;
    for (const TCAToLog& v : Values) {
        ids.push_back(v.ID);
        values.push_back(v.Value);
    }
    group.WriteInt64Array("channel_id", ids);
    group.WriteDoubleArray("value", values, {values.size()});
}

// Several quantities are stored twice, once in a readable form and once as the program holds them.
// ReadMeasurement uses only the latter: start_datetime, measurement_time_100ns and restarts.
void WriteMeasurement(THdf5Group& Entry, const TResultEntry& E) {
    THdf5Group group = Entry.CreateGroup("measurement", "NXcollection");
    group.WriteInt64("identifier", E.Identifier);
    group.WriteString("start_time", IsoDateTime(E.MeasStart));
    group.WriteDouble("start_datetime", E.MeasStart);
    group.SetAttribute("start_datetime", "description",
                       std::string("local time as days since 1899-12-30, fraction = time of day"));
    // MeasTime counts units of 100 ns, so 600000000 becomes 60 s.
    group.WriteDouble("measurement_time", static_cast<double>(E.MeasTime) * 1e-7);
    group.SetAttribute("measurement_time", "units", std::string("s"));
    group.WriteInt64("measurement_time_100ns", E.MeasTime);
    group.WriteInt64("restarts", E.Restarts);
    group.WriteInt64("skipped_events", E.Restarts);
    group.SetAttribute("skipped_events", "description",
                       std::string("events skipped because their time stamp lay before an "
                                   "earlier one (the restart count)"));
    group.WriteUInt64Array("channel_counts",
                           std::vector<uint64_t>(E.ChannelCounts.begin(), E.ChannelCounts.end()),
                           {32});
    group.SetAttribute("channel_counts", "description",
                       std::string("events counted per channel code 0 ... 31 (0-15: CH1-CH16, 29: "
                                   "measurement start, 30: IM1, 31: IM2)"));
    group.WriteDoubleArray("calibration", {E.Calibration.Offset, E.Calibration.K, E.Calibration.d},
                           {3});
    group.SetAttribute("calibration", "order", std::string("Offset, K, d"));
    for (size_t k = 0; k < 2; ++k)
        if (!E.BLStatus[k].empty()) {
            // Takes the first value of the status list by its position, without looking at its
            // channel identifier. An empty list leaves the object out, and the reader does not ask
            // for it.
            const std::string name = k == 0 ? "photon_energy" : "photon_energy_end";
            group.WriteDouble(name, E.BLStatus[k][0].Value);
            group.SetAttribute(name, "units", std::string("eV"));
        }
    WriteBeamline(group, "beamline_start", E.BLStatus[0]);
    WriteBeamline(group, "beamline_end", E.BLStatus[1]);
}

void WriteStep(THdf5Group& Entry, size_t Index, const TResultStep& S) {
    THdf5Group group = Entry.CreateGroup(StepName(Index), "NXprocess");
    group.WriteString("program", S.Program);
    // Starts at 1 like the number in the group name; ReadStep refuses a step where the two
    // disagree.
    group.WriteInt64("sequence_index", static_cast<int64_t>(Index + 1));
    group.WriteString("version", S.Version);
    group.WriteString("source_commit", S.Commit);
    group.WriteString("date", S.Date);
    group.WriteString("kind", S.Kind);
    group.WriteString("host", S.Host);
    group.WriteString("user", S.User);
    group.WriteString("command_line", S.CommandLine);
    // A merge has input files but no script or measurement of its own, so the fields below are
    // left out. ReadStep branches at the same place.
    if (S.Kind == "merge") {
        group.WriteStringArray("merged_files", S.MergedFiles);
        return;
    }
    group.WriteString("script_name", S.ScriptName);
    group.WriteString("script", S.ScriptText);
    group.WriteString("input_file", S.InputPath);
    group.WriteInt64("input_size", S.InputSize);
    group.SetAttribute("input_size", "units", std::string("bytes"));
    group.WriteString("input_modified", S.InputModified);
    group.WriteString("input_sha256", S.InputSHA256);
    group.WriteInt64("identifier", S.Identifier);
    group.WriteDouble("measurement_start", S.MeasStart);
}

void WriteEntry(THdf5Group& Root, size_t Index, const TResultEntry& E) {
    THdf5Group entry = Root.CreateGroup(EntryName(Index), "NXentry");
    // Points viewers to the first definition, and is left out when there is none to point to.
    if (!E.Definitions.empty()) entry.SetAttribute("", "default", DefinitionName(0));
    entry.WriteString("program_name", "Vesquin");
    entry.SetAttribute("program_name", "version", ProgramVersion());
    entry.SetAttribute("program_name", "source_commit", SourceCommit());
    // A start of 0 counts as not set. The raw number is stored in the measurement group in any
    // case.
    if (IsValidDateTime(E.MeasStart) && E.MeasStart != 0)
        entry.WriteString("start_time", IsoDateTime(E.MeasStart));
    entry.WriteDouble("duration", static_cast<double>(E.MeasTime) * 1e-7);
    entry.SetAttribute("duration", "units", std::string("s"));
    WriteMeasurement(entry, E);
    for (size_t i = 0; i < E.Definitions.size(); ++i) WriteHistograms(entry, i, E.Definitions[i]);
    for (size_t i = 0; i < E.Steps.size(); ++i) WriteStep(entry, i, E.Steps[i]);
}

// ---------------------------------------------------------------------------------------------
// Reading

// Memory the reader may still take for one file's arrays, and where it is in the file. With
// Locations, count arrays that lie plainly in the file are only located.
class TBudget {
public:
    // Null when the whole file is read in the calling process; ChildRead passes a list instead.
    std::vector<TArrayLocation>* Locations = nullptr;
    // Entry and Definition are set by ReadEntry before each definition is read. They go into each
    // location, and without them the receiver could not tell where an array belongs.
    uint64_t Entry = 0;
    uint64_t Definition = 0;

    std::vector<uint64_t> Counts(const THdf5Group& Group, const std::vector<uint64_t>& Shape,
                                 uint64_t Array) {
        uint64_t offset = 0;
        // A located array is returned empty, so in the child the histogram has its shape and range
        // but no counts yet. An array that is not plain in the file is read here as usual.
        if (Locations && Group.PlainUInt64Offset("counts", Shape, offset)) {
            uint64_t count = 1;
            // Cannot overflow, as ReadTOF and ReadImage have checked the dimensions against their
            // limits before they call this.
            for (uint64_t dim : Shape) count *= dim;
            Locations->push_back({Entry, Definition, Array, offset, count});
            return {};
        }
        return Group.ReadUInt64Array("counts", Shape);
    }

    // Half of the memory available at the start, for the whole file: ReadFile makes one budget,
    // and what is taken is not given back. Many arrays of modest size can therefore exhaust it
    // together.
    TBudget() : FLeft(AvailableMemory() / 2) {}
    void Take(const THdf5Group& Group, const std::string& Object, uint64_t Elements,
              uint64_t ElementBytes) {
        const uint64_t bytes = Elements * ElementBytes;
        // Dividing back reveals a product that wrapped around 64 bits, which could otherwise look
        // small enough. The test for zero elements lets an empty array pass at no cost.
        if (Elements != 0 && (bytes / ElementBytes != Elements || bytes > FLeft))
            Group.Fail(Object, "would need " + std::to_string(Elements) +
                                   " values, more memory than this machine has");
        FLeft -= bytes;
    }

private:
    uint64_t FLeft;
};

// Stricter than the role flags of a criterion, where any value but 0 counts as set.
bool ReadFlag(const THdf5Group& Group, const std::string& Name) {
    const int64_t value = Group.ReadInt64Attribute("", Name);
    if (value != 0 && value != 1) Group.Fail("@" + Name, "is neither 0 nor 1");
    return value == 1;
}

std::vector<TResultCriterion> ReadDefinition(const THdf5Group& Group) {
    const THdf5Group& g = Group;
    // The text is read but not kept; the criteria come from the lists below.
    g.ReadString("definition", MaxShortText);
    // The event list sets the number of criteria, and the other lists are then read with that same
    // length, so that element i means the same criterion in each.
    const size_t n = g.AttributeListLength("definition", "event", MaxCriteria);
    if (n == 0) g.Fail("definition@event", "lists no criteria");
    const auto events = g.ReadInt64ListAttribute("definition", "event", n);
    const auto minTicks = g.ReadInt64ListAttribute("definition", "window_min_ticks", n);
    const auto maxTicks = g.ReadInt64ListAttribute("definition", "window_max_ticks", n);
    const auto rois = g.ReadStringListAttribute("definition", "roi", n, MaxShortText);
    const auto starts = g.ReadInt64ListAttribute("definition", "tof_start", n);
    const auto stops = g.ReadInt64ListAttribute("definition", "tof_stop", n);
    const auto image1 = g.ReadInt64ListAttribute("definition", "image_1", n);
    const auto image2 = g.ReadInt64ListAttribute("definition", "image_2", n);
    std::vector<TResultCriterion> criteria(n);
    for (size_t i = 0; i < n; ++i) {
        // Checked before the cast, which would otherwise turn a large value into some other
        // channel code.
        if (events[i] < INT32_MIN || events[i] > INT32_MAX)
            g.Fail("definition@event", "holds a channel code out of range");
        criteria[i].Event = static_cast<int32_t>(events[i]);
        criteria[i].TOFMin = minTicks[i];
        criteria[i].TOFMax = maxTicks[i];
        criteria[i].ROI = rois[i];
        criteria[i].TOFStart = starts[i] != 0;
        criteria[i].TOFStop = stops[i] != 0;
        criteria[i].Image1 = image1[i] != 0;
        criteria[i].Image2 = image2[i] != 0;
    }
    return criteria;
}

void ReadTOF(const THdf5Group& Group, TResultHistograms& H, TBudget& Budget) {
    const std::vector<uint64_t> shape = Group.Shape("counts", 1);
    // The bin count comes from the file, so it is held to the limit and charged to the budget
    // before anything of that size is allocated.
    if (shape[0] > MaxTOFBins) Group.Fail("counts", "has more bins than a histogram may have");
    // Charges 16 bytes a bin though a count takes 8, which leaves room for the double that
    // ResultsFromEntry makes of each.
    Budget.Take(Group, "counts", shape[0], 2 * sizeof(uint64_t));
    H.TOFMin_us = Group.ReadDoubleAttribute("tof", "tof_min_us");
    H.TOFMax_us = Group.ReadDoubleAttribute("tof", "tof_max_us");
    H.TOFConversion_us = Group.ReadDoubleAttribute("tof", "bin_width_us");
    // The width is tested as not greater than 0, so NaN is refused together with zero and negative
    // widths.
    if (!std::isfinite(H.TOFMin_us) || !std::isfinite(H.TOFMax_us) || !(H.TOFConversion_us > 0) ||
        !std::isfinite(H.TOFConversion_us))
        Group.Fail("tof", "does not give a usable range and bin width");
    H.TOF = Budget.Counts(Group, shape, 0);
}

void ReadImage(const THdf5Group& Parent, size_t Image, TResultHistograms& H, TBudget& Budget) {
    const THdf5Group group = Parent.OpenGroup(ImageName(Image));
    const std::vector<uint64_t> shape = group.Shape("counts", 2);
    // Has to come before the side is narrowed to 32 bits and before the two dimensions are
    // multiplied.
    if (shape[0] != shape[1] || shape[0] < 1 || shape[0] > static_cast<uint64_t>(MaxAxisLength))
        group.Fail("counts", "is not a square image of 1 to " + std::to_string(MaxAxisLength) +
                                 " pixels a side");
    const auto side = static_cast<int32_t>(shape[0]);
    // AxisLength is shared by both images and is 0 until the first one is read. A second image of
    // another size would make it wrong for one of them.
    if (H.AxisLength != 0 && H.AxisLength != side)
        group.Fail("counts", "differs in size from the other image of its definition");
    H.AxisLength = side;
    Budget.Take(group, "counts", shape[0] * shape[1], 2 * sizeof(uint64_t));
    H.Images[Image] = Budget.Counts(group, shape, Image + 1);
}

TResultHistograms ReadHistograms(const THdf5Group& Entry, size_t Index, TBudget& Budget) {
    const THdf5Group group = Entry.OpenGroup(DefinitionName(Index));
    TResultHistograms h;
    // The criteria and flags come first, since the flags decide which arrays are looked for at
    // all. A definition without any array is accepted.
    h.Criteria = ReadDefinition(group);
    h.HasTOF = ReadFlag(group, "has_tof");
    h.HasImage[0] = ReadFlag(group, "has_image_1");
    h.HasImage[1] = ReadFlag(group, "has_image_2");
    if (h.HasTOF) ReadTOF(group, h, Budget);
    for (size_t k = 0; k < 2; ++k)
        if (h.HasImage[k]) ReadImage(group, k, h, Budget);
    return h;
}

TCAToLogArray ReadBeamline(const THdf5Group& Parent, const std::string& Name) {
    const THdf5Group group = Parent.OpenGroup(Name);
    const std::vector<int64_t> ids = group.ReadInt64List("channel_id", MaxBeamlineValues);
    // Asks for exactly as many values as there are identifiers, so the pairs below cannot run past
    // the end.
    const std::vector<double> values = group.ReadDoubleArray("value", {ids.size()});
    TCAToLogArray result(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        if (ids[i] < INT32_MIN || ids[i] > INT32_MAX)
            group.Fail("channel_id", "holds a channel identifier out of range");
        result[i] = {static_cast<int32_t>(ids[i]), values[i]};
    }
    return result;
}

void ReadMeasurement(const THdf5Group& Entry, TResultEntry& E) {
    const THdf5Group group = Entry.OpenGroup("measurement");
    E.Identifier = group.ReadInt64("identifier");
    E.MeasStart = group.ReadDouble("start_datetime");
    E.MeasTime = group.ReadInt64("measurement_time_100ns");
    E.Restarts = group.ReadInt64("restarts");
    // The fixed shape of 32 matters for the copy below, which writes into an array that cannot
    // grow.
    const std::vector<uint64_t> counts = group.ReadUInt64Array("channel_counts", {32});
    std::copy(counts.begin(), counts.end(), E.ChannelCounts.begin());
    const std::vector<double> calibration = group.ReadDoubleArray("calibration", {3});
    E.Calibration = {calibration[0], calibration[1], calibration[2]};
    E.BLStatus[0] = ReadBeamline(group, "beamline_start");
    E.BLStatus[1] = ReadBeamline(group, "beamline_end");
}

TResultStep ReadStep(const THdf5Group& Entry, size_t Index) {
    const THdf5Group g = Entry.OpenGroup(StepName(Index));
    TResultStep s;
    // The number in the group and the number in its name must agree, so steps that were renamed or
    // reordered are noticed.
    if (g.ReadInt64("sequence_index") != static_cast<int64_t>(Index + 1))
        g.Fail("sequence_index", "is out of order");
    s.Kind = g.ReadString("kind", MaxShortText);
    // Decides which fields are expected below, so any other kind is refused here.
    if (s.Kind != "load" && s.Kind != "merge") g.Fail("kind", "is neither load nor merge");
    s.Program = g.ReadString("program", MaxShortText);
    s.Version = g.ReadString("version", MaxShortText);
    s.Commit = g.ReadString("source_commit", MaxShortText);
    s.Date = g.ReadString("date", MaxShortText);
    s.Host = g.ReadString("host", MaxShortText);
    s.User = g.ReadString("user", MaxShortText);
    s.CommandLine = g.ReadString("command_line", MaxScriptText);
    // The script, input and measurement fields of a merge step keep their defaults.
    if (s.Kind == "merge") {
        s.MergedFiles = g.ReadStringList("merged_files", MaxSteps, MaxShortText);
        return s;
    }
    s.ScriptName = g.ReadString("script_name", MaxShortText);
    s.ScriptText = g.ReadString("script", MaxScriptText);
    s.InputPath = g.ReadString("input_file", MaxShortText);
    s.InputSize = g.ReadInt64("input_size");
    s.InputModified = g.ReadString("input_modified", MaxShortText);
    s.InputSHA256 = g.ReadString("input_sha256", MaxShortText);
    s.Identifier = g.ReadInt64("identifier");
    s.MeasStart = g.ReadDouble("measurement_start");
    return s;
}

// How many children are named Prefix + a number; NameOf gives their names, which must all be there.
size_t CountNumbered(const THdf5Group& Group, const std::vector<std::string>& Names,
                     const std::string& Prefix, size_t Limit, std::string (*NameOf)(size_t)) {
    // Counts by prefix alone, then demands each name from the first to the count. With
    // coincidence_1 and coincidence_3 the count is 2 and coincidence_2 is reported missing. A
    // stray name such as coincidence_x raises the count in the same way and also leads to a
    // missing one.
    size_t count = 0;
    for (const std::string& name : Names)
        if (name.rfind(Prefix, 0) == 0) ++count;
    // Tested before the loop below, which looks up each name in the file.
    if (count > Limit)
        Group.Fail("", "holds " + std::to_string(count) + " " + Prefix + "* groups, more than " +
                           std::to_string(Limit));
    for (size_t i = 0; i < count; ++i)
        if (!Group.Exists(NameOf(i))) Group.Fail(NameOf(i), "is missing");
    return count;
}

TResultEntry ReadEntry(const THdf5Group& Root, size_t Index, TBudget& Budget) {
    const THdf5Group entry = Root.OpenGroup(EntryName(Index));
    if (entry.ReadStringAttribute("", "NX_class", MaxShortText) != "NXentry")
        entry.Fail("@NX_class", "is not NXentry");
    TResultEntry e;
    ReadMeasurement(entry, e);
    const std::vector<std::string> names = entry.ChildNames(MaxChildren);
    const size_t definitions =
        CountNumbered(entry, names, "coincidence_", MaxDefinitions, DefinitionName);
    for (size_t i = 0; i < definitions; ++i) {
        // Must be set before ReadHistograms, because TBudget::Counts copies both numbers into the
        // locations it records.
        Budget.Entry = Index;
        Budget.Definition = i;
        e.Definitions.push_back(ReadHistograms(entry, i, Budget));
    }
    const size_t steps = CountNumbered(entry, names, "process_", MaxSteps, StepName);
    for (size_t i = 0; i < steps; ++i) e.Steps.push_back(ReadStep(entry, i));
    return e;
}

TResultFile ReadFile(const THdf5Group& Root, std::vector<TArrayLocation>* Locations = nullptr) {
    const std::string& fileName = Root.FileName();
    const std::string notOurs = fileName + " is not a Vesquin result file";
    // The marks are checked before anything else, so a foreign HDF5 file is reported as such and
    // not as one with missing objects.
    if (!Root.HasAttribute("", "creator") ||
        Root.ReadStringAttribute("", "creator", MaxShortText) != "Vesquin" ||
        !Root.HasAttribute("", "vesquin_result_format"))
        throw EVesquinError(notOurs);
    const int64_t format = Root.ReadInt64Attribute("", "vesquin_result_format");
    // Refuses newer formats outright instead of reading them by the rules of this one.
    if (format < 1 || format > FormatVersion)
        throw EVesquinError(fileName + " is a Vesquin result file of format " +
                            std::to_string(format) + ", which this version cannot read");
    TBudget budget;
    budget.Locations = Locations;
    TResultFile file;
    // The 16 extra names leave room for other objects beside the slots.
    const std::vector<std::string> names = Root.ChildNames(MaxEntries + 16);
    const size_t entries = CountNumbered(Root, names, "slot_", MaxEntries, EntryName);
    for (size_t i = 0; i < entries; ++i) file.Entries.push_back(ReadEntry(Root, i, budget));
    return file;
}

} // namespace

// ---------------------------------------------------------------------------------------------

std::string EntryName(size_t Index) {
    // Counted from 0 and without padding. Writer and reader both build the group name here.
    return "slot_" + std::to_string(Index);
}

// Builds one readable line per criterion. Event 2 with an empty ROI, TOFStart and Image1 set
// begins with CH3 and ends with: ROI none; TOF start; image 1.
std::string CriterionText(const TResultCriterion& c) {
    std::string text = ChannelName(c.Event) + "; window " +
                       FloatToStrGeneral(static_cast<double>(c.TOFMin) * TickMicroseconds) +
                       " to " +
                       FloatToStrGeneral(static_cast<double>(c.TOFMax) * TickMicroseconds) +
                       " us; ROI " + (c.ROI.empty() ? std::string("none") : c.ROI) + "; ";
    if (c.TOFStart && c.TOFStop)
        text += "TOF start and stop";
    else if (c.TOFStart)
        text += "TOF start";
    else if (c.TOFStop)
        text += "TOF stop";
    else
        text += "no TOF role";
    text += "; ";
    if (c.Image1 && c.Image2)
        text += "images 1 and 2";
    else if (c.Image1)
        text += "image 1";
    else if (c.Image2)
        text += "image 2";
    else
        text += "no image";
    return text;
}

// Collects one measurement and its provenance into the form the file stores. Counts that are not
// whole and images that are not square raise an error here, before any file is touched.
TResultEntry EntryFromResults(const TResultsList& Results, const TLoadProvenance& Provenance) {
    TResultEntry e;
    e.Identifier = Results.Identifier;
    e.MeasStart = Results.MeasStart;
    e.MeasTime = Results.MeasTime;
    e.Restarts = Results.Restarts;
    std::copy(Results.ChannelCounts.begin(), Results.ChannelCounts.end(), e.ChannelCounts.begin());
    e.Calibration = Results.Calibration;
    e.BLStatus = Results.BLStatus;
    for (size_t i = 0; i < Results.List.size(); ++i) {
        const TResults& r = Results.List[i];
        const std::string what = DefinitionName(i);
        TResultHistograms h;
        // Matched to the histograms by index; where the provenance lists fewer definitions, the
        // criteria stay empty.
        if (i < Provenance.Definitions.size()) h.Criteria = Provenance.Definitions[i];
        // A set bin width is enough, so a spectrum with no bins keeps its range and stays distinct
        // from a definition without a spectrum.
        h.HasTOF = !r.TOF.empty() || r.TOFConversion_us != 0;
        if (h.HasTOF) {
            h.TOFMin_us = r.TOFMin_us;
            h.TOFMax_us = r.TOFMax_us;
            h.TOFConversion_us = r.TOFConversion_us;
            h.TOF = WholeCounts(r.TOF, what + ": TOF bin");
        }
        for (size_t k = 0; k < 2; ++k) {
            if (r.Images[k].empty()) continue;
            const int32_t side =
                ExactSide(r.Images[k].size(), what + ": image " + std::to_string(k + 1));
            // The file gives a definition one axis length, so both images have to share it.
            if (h.AxisLength != 0 && h.AxisLength != side)
                throw EVesquinError(what + ": its two images differ in size");
            h.AxisLength = side;
            h.HasImage[k] = true;
            h.Images[k] =
                WholeCounts(r.Images[k], what + ": image " + std::to_string(k + 1) + " pixel");
        }
        e.Definitions.push_back(std::move(h));
    }
    e.Steps = Provenance.Steps;
    return e;
}

// The way back from the file to the program's results list. The criteria and the processing steps
// are not copied; a caller that needs them takes them from Entry.
TResultsList ResultsFromEntry(const TResultEntry& Entry, std::string* Clipped) {
    TResultsList r;
    r.Identifier = Entry.Identifier;
    r.MeasStart = Entry.MeasStart;
    r.MeasTime = Entry.MeasTime;
    r.Calibration = Entry.Calibration;
    r.BLStatus = Entry.BLStatus;
    std::string clipped;
    for (size_t c = 0; c < 32; ++c) {
        const uint64_t count = Entry.ChannelCounts[c];
        // The list holds 32-bit counts while the file holds 64-bit ones. A count of 5000000000
        // becomes 4294967295, and the text for Clipped names the channel and its full count.
        r.ChannelCounts[c] = static_cast<uint32_t>(std::min<uint64_t>(count, UINT32_MAX));
        if (count > UINT32_MAX)
            clipped += (clipped.empty() ? "" : ", ") + std::string("channel code ") +
                       std::to_string(c) + " counted " + std::to_string(count);
    }
    // Held to the range 0 to 2147483647; a value above it is added to the clipped text, a negative
    // one becomes 0 without a note.
    r.Restarts = static_cast<int32_t>(std::clamp<int64_t>(Entry.Restarts, 0, INT32_MAX));
    if (Entry.Restarts > INT32_MAX)
        clipped += (clipped.empty() ? "" : ", ") + std::string("restarts ") +
                   std::to_string(Entry.Restarts);
    // Clipped may be null. Otherwise it is overwritten, with an empty text when everything fitted.
    if (Clipped) *Clipped = clipped;
    for (const TResultHistograms& h : Entry.Definitions) {
        TResults results;
        if (h.HasTOF) {
            results.TOF = AsDoubles(h.TOF);
            results.TOFMin_us = h.TOFMin_us;
            results.TOFMax_us = h.TOFMax_us;
            results.TOFConversion_us = h.TOFConversion_us;
        }
        for (size_t k = 0; k < 2; ++k)
            if (h.HasImage[k]) results.Images[k] = AsDoubles(h.Images[k]);
        r.List.push_back(std::move(results));
    }
    return r;
}

namespace {

// About the bytes the file takes: counts and errors of every array, the texts, the objects.
size_t ExpectedFileBytes(const TResultFile& File) {
    // Starts at 1 MiB. A TOF bin counts three times 8 bytes, for its count, error and edge, and a
    // pixel twice, for count and error. A definition with 1000 bins and no image adds 24000 bytes
    // and 16384 for its objects. The pixel edges are covered by that flat amount.
    size_t bytes = 1 << 20;
    for (const TResultEntry& e : File.Entries) {
        for (const TResultHistograms& h : e.Definitions)
            bytes +=
                (3 * h.TOF.size() + 2 * (h.Images[0].size() + h.Images[1].size())) * 8 + (16 << 10);
        for (const TResultStep& s : e.Steps)
            bytes += s.ScriptText.size() + s.CommandLine.size() + (8 << 10);
    }
    return bytes;
}

} // namespace

namespace {

// Path is where the bytes go, FileName the name the result will carry. They differ because both
// callers write to a temporary place first.
void WriteTo(const std::string& FileName, const std::string& Path, const TResultFile& File) {
    THdf5MemoryFile file(FileName, Path, ExpectedFileBytes(File));
    THdf5Group& root = file.Root();
    root.SetAttribute("", "NX_class", std::string("NXroot"));
    root.SetAttribute("", "creator", std::string("Vesquin"));
    root.SetAttribute("", "creator_version", ProgramVersion());
    root.SetAttribute("", "HDF5_Version", Hdf5LibraryVersion());
    // Records the final name; the temporary one would mean nothing to a later reader.
    root.SetAttribute("", "file_name", ExtractFileName(FileName));
    root.SetAttribute("", "vesquin_result_format", FormatVersion);
    if (!File.Entries.empty()) root.SetAttribute("", "default", EntryName(0));
    for (size_t i = 0; i < File.Entries.size(); ++i) WriteEntry(root, i, File.Entries[i]);
    file.Close();
}

// A file of a fresh name beside FileName, created empty with the permissions a new file gets
// (or those of the file it replaces), so that the library only fills it.
std::string ClaimTemporaryBeside(const std::string& FileName) {
    struct stat old;
    // Masks off the file type and keeps the permission bits. The process's umask still applies
    // when the file is opened below.
    const mode_t mode = stat(FileName.c_str(), &old) == 0 ? old.st_mode & 07777 : 0666;
    std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = TemporaryFileTemplate(FileName);
        // Replaces the last six characters of the template, so the template must end in six places
        // meant for that.
        for (size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] =
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"[random() % 62];
        // O_EXCL makes the check and the creation one step: two programs cannot claim the same
        // name, and an existing file is never opened.
        const int handle = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (handle >= 0) {
            close(handle);
            return name;
        }
        // Only a name already taken is worth another try; any other error, such as a missing
        // folder, would come back each time.
        if (errno != EEXIST) break;
    }
    throw EVesquinError("Cannot write file " + FileName + ": " + std::strerror(errno));
}

} // namespace

// Gives the bytes of the result file without creating FileName, which is used for the name
// recorded inside.
std::string ResultFileImage(const std::string& FileName, const TResultFile& File) {
    return BytesWrittenToScratch(
        FileName, [&](const std::string& Scratch) { WriteTo(FileName, Scratch, File); });
}

void WriteResultFile(const std::string& FileName, const TResultFile& File) {
    RemoveStaleTemporaryFiles(FileName);
    const std::string temporary = ClaimTemporaryBeside(FileName);
    // Removes the temporary file before throwing. The message is complete when this is called, so
    // unlink cannot change the errno text in it.
    auto fail = [&](const std::string& What) {
        unlink(temporary.c_str());
        throw EVesquinError(What);
    };
    try {
        WriteTo(FileName, temporary, File);
    } catch (const EVesquinError& error) {
        fail(error.Message());
    }
    // On disk before it replaces the old file, so that a crash leaves one or the other.
    const int handle = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    // The file is opened anew for this because WriteTo has already closed it; fsync flushes the
    // file's data whichever descriptor it is given.
    const bool synced = handle >= 0 && fsync(handle) == 0;
    if (handle >= 0) close(handle);
    // The temporary file lies beside the target and thus in the same folder, so the rename
    // replaces the old file in one step.
    if (!synced || rename(temporary.c_str(), FileName.c_str()) != 0)
        fail("Cannot write file " + FileName + ": " + std::strerror(errno));
}

// Reads in the calling process and without a location list, so the count arrays are complete on
// return. A fault of the library would end the program itself, which ReadResultFile avoids.
TResultFile ReadResultFileHere(const std::string& FileName) {
    const THdf5ReadFile file(FileName);
    return ReadFile(file.Root());
}

TResultFile ReadResultFileImageHere(const std::string& FileName, const void* Data, size_t Size) {
    const THdf5ReadFile file(FileName, Data, Size);
    return ReadFile(file.Root());
}

namespace {

// The reader in the child reports every object it opens to its parent and leaves the count
// arrays that lie plainly in the file for the parent to take.
TIsolatedResult ChildRead(const TReadProgress& Progress, const std::string& FileName,
                          const std::function<THdf5ReadFile()>& Open) {
    // Set before the file is opened, so that progress covers the opening too. The observer keeps a
    // bare pointer to Progress, which must live as long as the reading does. The cast only fits
    // the void pointer; the callback turns it back to const.
    SetHdf5ReadObserver(
        [](const std::string& Object, void* Context) {
            (*static_cast<const TReadProgress*>(Context))(Object);
        },
        const_cast<TReadProgress*>(&Progress));
    TIsolatedResult result;
    const THdf5ReadFile file = Open();
    result.File = ReadFile(file.Root(), &result.Arrays);
    (void)FileName;
    return result;
}

} // namespace

TResultFile ReadResultFile(const std::string& FileName) {
    // One open file for both: the child reads it through the descriptor the program holds, so
    // that a file renamed over this one meanwhile cannot mix two files.
    const int handle = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle < 0)
        throw EVesquinError("Cannot open file " + FileName + ": " + std::strerror(errno));
    // Closes the descriptor on every way out, also when ReadIsolated throws. It must stay open
    // until then, because both functions passed below use it.
    struct TClose {
        int Handle;
        ~TClose() { close(Handle); }
    } closer{handle};
    // Names the open file by its descriptor instead of its path. The child inherits the descriptor
    // through fork, and O_CLOEXEC takes effect only at an exec, so the path resolves there as
    // well.
    const std::string inherited = "/proc/self/fd/" + std::to_string(handle);
    return ReadIsolated(
        FileName,
        [&](const TReadProgress& Progress) {
            return ChildRead(Progress, FileName,
                             [&] { return THdf5ReadFile(inherited, FileName); });
        },
        [&](void* Target, uint64_t Offset, uint64_t Bytes) {
            auto* bytes = static_cast<char*>(Target);
            while (Bytes > 0) {
                // Reads at an explicit offset, so the position that parent and child share is
                // neither used nor moved. A short read continues where it stopped.
                const ssize_t got = pread(handle, bytes, Bytes, static_cast<off_t>(Offset));
                if (got < 0 && errno == EINTR) continue;
                // Zero bytes mean the file ends before the located array does, for example because
                // it was shortened meanwhile.
                if (got <= 0) throw EVesquinError("Cannot read file " + FileName);
                bytes += got;
                Offset += static_cast<uint64_t>(got);
                Bytes -= static_cast<uint64_t>(got);
            }
        });
}

TResultFile ReadResultFileImage(const std::string& FileName, const void* Data, size_t Size) {
    return ReadIsolated(
        FileName,
        [&](const TReadProgress& Progress) {
            return ChildRead(Progress, FileName,
                             [&] { return THdf5ReadFile(FileName, Data, Size); });
        },
        [&](void* Target, uint64_t Offset, uint64_t Bytes) {
            // Compares by subtraction because Offset + Bytes could wrap around. With a Size of 100
            // and an Offset of 90, 20 bytes are refused since only 10 remain.
            if (Offset > Size || Bytes > Size - Offset)
                throw EVesquinError(FileName + ": the reader sent damaged data");
            std::memcpy(Target, static_cast<const char*>(Data) + Offset, Bytes);
        });
}

// ---------------------------------------------------------------------------------------------

std::string IsoDateTime(TDateTime Value) {
    TDateTimeParts p;
    // An undecodable value gives an empty text and not an error.
    if (!TryDecodeDateTime(Value, p)) return "";
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", p.Year, p.Month, p.Day,
                  p.Hour, p.Minute, p.Second);
    std::string result = text;
    // Milliseconds appear only when there are any: 5 ms adds .005, and a whole second ends without
    // a fraction.
    if (p.Millisecond != 0) {
        std::snprintf(text, sizeof text, ".%03d", p.Millisecond);
        result += text;
    }
    return result;
}

std::string IsoDateTimeWithOffset(TDateTime Value) {
    TDateTimeParts p;
    if (!TryDecodeDateTime(Value, p)) return "";
    std::tm local{};
    local.tm_year = p.Year - 1900;
    local.tm_mon = p.Month - 1;
    local.tm_mday = p.Day;
    local.tm_hour = p.Hour;
    local.tm_min = p.Minute;
    local.tm_sec = p.Second;
    // A negative value leaves it to mktime to find out whether summer time applied at that local
    // time.
    local.tm_isdst = -1;
    // Without a known offset the plain local time is returned, which is still correct if less
    // exact.
    if (std::mktime(&local) == -1) return IsoDateTime(Value);
    // tm_gmtoff is in seconds east of UTC. -12600 gives -210 minutes and the text -03:30; the sign
    // is printed on its own and the parts from the absolute value, as both would otherwise carry a
    // minus.
    const long offset = local.tm_gmtoff / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+',
                  std::labs(offset) / 60, std::labs(offset) % 60);
    return IsoDateTime(Value) + text;
}

namespace {
// Held inside a function, so it is constructed at first use and does not depend on the order in
// which other static objects are initialised.
std::string& CommandLineText() {
    static std::string text;
    return text;
}
} // namespace

void SetProgramCommandLine(const std::vector<std::string>& Arguments) {
    std::string text;
    for (const std::string& argument : Arguments) {
        if (!text.empty()) text += ' ';
        // Quoted where a blank or quote would make the words ambiguous.
        if (argument.empty() || argument.find_first_of(" \t'\"\\") != std::string::npos) {
            text += '\'';
            // A single quote cannot stand inside single quotes, so the quoting is closed, an
            // escaped quote added and the quoting opened again, as a shell expects it. An empty
            // argument comes out as two quotes and stays visible.
            for (char c : argument) text += c == '\'' ? std::string("'\\''") : std::string(1, c);
            text += '\'';
        } else {
            text += argument;
        }
    }
    // Replaces the earlier text; steps made before this call carry what was stored then, at first
    // an empty text.
    CommandLineText() = text;
}

// Fills in what is the same for any step of this run. The fields for the script and input, or the
// merged files, are left to the caller.
TResultStep ProgramStep(const std::string& Kind) {
    TResultStep step;
    step.CommandLine = CommandLineText();
    step.Kind = Kind;
    step.Version = ProgramVersion();
    step.Commit = SourceCommit();
    step.Date = IsoDateTimeWithOffset(Now());
    // Zeroed and filled to one byte less than its size, so the name stays terminated even if
    // gethostname cuts it off.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0) step.Host = host;
    // getpwuid returns null for a user without an account entry, for instance in a container; User
    // then keeps its default.
    if (const passwd* user = getpwuid(geteuid())) step.User = user->pw_name;
    return step;
}
