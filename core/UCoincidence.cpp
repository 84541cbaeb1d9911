/*
 * Turns coincidence criteria into checked tables and loads an event file into one set of
 * histograms per table entry. Definitions are validated one at a time and appended to parallel
 * vectors in FTables, whose shared index also selects the matching TResults. A load reads the
 * start of the file, converts the TOF range to ticks, checks it and the memory it needs, and sizes
 * the zeroed histograms. Then come the header records, the sorting that fills the histograms, and
 * the trailer records. The stream is read strictly forwards, so these steps cannot change places.
 */
#include "core/UCoincidence.h"

#include "core/UCoincidenceSorter.h"
#include "core/UError.h"
#include "core/UEventFile.h"
#include "core/UMemory.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// A region of the engine's own: rebuilt from the signature when there is one, else a copy.
std::shared_ptr<TImageROI> OwnRegion(const TCoincidenceCriterium& Criterion) {
    // A set signature wins even when it gives no region: there is no fallback to ROI, and the
    // sorter takes a null region as accepting every pixel.
    if (!Criterion.sROI.empty()) return TImageROI::Recreate(Criterion.sROI);
    if (Criterion.ROI) return Criterion.ROI->Copy();
    return nullptr;
}

// The TOF range of one load in ticks, and the histogram size it gives.
struct TTOFRange {
    int64_t MinT = 0;
    int64_t MaxT = 0;
    int64_t BundleT = 0;
    int64_t Bins = 0;
};

int64_t CheckedTicks(double Microseconds, const char* What) {
    int64_t ticks = 0;
    if (!TryMicrosecondsToTicks(Microseconds, ticks))
        throw EVesquinError(std::string("The TOF ") + What + " of " +
                            FloatToStrGeneral(Microseconds) + " us is out of range.");
    return ticks;
}

// A bin width that converts to 0 ticks leaves Bins at 0 instead of dividing by zero; CheckTOFRange
// reports it later, if a TOF histogram is wanted.
TTOFRange TOFRangeOf(double TOFMin_us, double TOFMax_us, double TOFBundle_us) {
    TTOFRange range;
    range.MinT = CheckedTicks(TOFMin_us, "minimum");
    range.MaxT = CheckedTicks(TOFMax_us, "maximum");
    range.BundleT = CheckedTicks(TOFBundle_us, "bin width");
    if (range.BundleT != 0) {
        // The difference of two 64-bit tick counts can need 65 bits, hence the wider type. The
        // division drops a partial last bin: 0 to 1000 ticks in bins of 300 gives 3 bins, covering
        // 900 ticks.
        __int128 bins = (static_cast<__int128>(range.MaxT) - range.MinT) / range.BundleT;
        range.Bins = bins > INT64_MAX ? INT64_MAX : static_cast<int64_t>(bins);
    }
    return range;
}

// Fails before any event is read when some definition has a TOF histogram that this range
// cannot give.
void CheckTOFRange(const TTOFRange& Range, double TOFMin_us, double TOFMax_us,
                   double TOFBundle_us) {
    // Tested first because a zero width leaves Bins at 0, which would pass both tests below.
    if (Range.BundleT == 0)
        throw EVesquinError("The TOF bin width of " + FloatToStrGeneral(TOFBundle_us) +
                            " us is below one tick of 25 ps; cannot load.");
    if (Range.Bins < 0)
        throw EVesquinError("The TOF range from " + FloatToStrGeneral(TOFMin_us) + " us to " +
                            FloatToStrGeneral(TOFMax_us) + " us in bins of " +
                            FloatToStrGeneral(TOFBundle_us) +
                            " us gives a negative number of bins; cannot load.");
    if (Range.Bins > INT32_MAX)
        throw EVesquinError("The TOF range from " + FloatToStrGeneral(TOFMin_us) + " us to " +
                            FloatToStrGeneral(TOFMax_us) + " us in bins of " +
                            FloatToStrGeneral(TOFBundle_us) + " us gives " + IntToStr(Range.Bins) +
                            " bins, too many; cannot load.");
}

// Refuses, before anything is allocated, histograms that the machine cannot hold: a mistyped
// bin width asks for thousands of millions of bins per definition.
void CheckResultsFitMemory(const TTOFRange& Range, double TOFMin_us, double TOFMax_us,
                           double TOFBundle_us, size_t TOFCount, int AxisLength,
                           size_t ImageCount) {
    // Computed in double, so a huge product cannot wrap round to a small one. Without TOF
    // histograms TOFCount is 0 and the unchecked Bins does not matter.
    const double tofBytes = static_cast<double>(Range.Bins) * sizeof(double) * TOFCount;
    const double imageBytes = static_cast<double>(AxisLength) * AxisLength * sizeof(double) *
                              static_cast<double>(ImageCount);
    const double needed = tofBytes + imageBytes;
    if (needed <= static_cast<double>(AvailableMemory())) return;
    // Rounded up to a tenth: a need of 1.01 GB is reported as 1.1.
    const double gigabytes = std::ceil(needed / 1073741824.0 * 10) / 10;
    const std::string size = FloatToStrFixed(gigabytes, 15, 1) + " GB of histograms; cannot load.";
    // The message names the setting behind the larger share, so the user knows which one to
    // reduce.
    if (tofBytes >= imageBytes)
        throw EVesquinError("The TOF range from " + FloatToStrGeneral(TOFMin_us) + " us to " +
                            FloatToStrGeneral(TOFMax_us) + " us in bins of " +
                            FloatToStrGeneral(TOFBundle_us) + " us needs " + size);
    throw EVesquinError("Images of " + IntToStr(AxisLength) + " x " + IntToStr(AxisLength) +
                        " pixels need " + size);
}

} // namespace

void TCoincidences::AddCoincidence(const TCoincidenceCriteria& Criteria) {
    const size_t n = Criteria.size();
    if (n == 0 || n > MaxCoincidenceCriteria)
        throw EVesquinError("A coincidence needs 1 to " + IntToStr(MaxCoincidenceCriteria) +
                            " criteria, not " + IntToStr(static_cast<int64_t>(n)) + ".");
    // Built locally and moved into FTables only after the last check, so a throw leaves the tables
    // as they were.
    TCoincidenceCriteria own(n);
    uint32_t shortHand = 0;
    std::array<bool, 2> rolesSeen{};
    std::array<bool, 2> images{};
    for (size_t i = 0; i < n; ++i) {
        const TCoincidenceCriterium& source = Criteria[i];
        TCoincidenceCriterium& target = own[i];
        // Fields are copied one by one; sROI stays empty because the region is already built.
        target.Event = source.Event;
        // One bit per criterion, so three criteria give binary 111, or 7. The sorter counts a
        // candidate as complete when its fulfilled bits equal this mask.
        shortHand |= 1u << i;
        target.TOFMin = source.TOFMin;
        target.TOFMax = source.TOFMax;
        target.ROI = OwnRegion(source);
        for (int k = 0; k < 2; ++k) {
            target.IsTOF[k] = source.IsTOF[k];
            if (target.IsTOF[k]) {
                // Only a second start is refused; several criteria may be TOF stops.
                if (k == 0 && rolesSeen[0])
                    throw EVesquinError(
                        "Multiple TOF starts in coincidence criteria are not allowed.");
                rolesSeen[k] = true;
            }
            target.IsImage[k] = source.IsImage[k];
            if (target.IsImage[k]) {
                if (images[k])
                    throw EVesquinError("Image " + IntToStr(k + 1) +
                                        " is defined multiple times in coincidence criteria.");
                images[k] = true;
            }
        }
    }
    // The four tables must grow together, since the sorter reads them all with the same definition
    // index.
    FTables.Criteria.push_back(std::move(own));
    FTables.CriteriaShortHand.push_back(shortHand);
    // A start without a stop, or the reverse, gives no TOF histogram.
    FTables.TOFExists.push_back(rolesSeen[0] && rolesSeen[1]);
    FTables.ImageExists.push_back(images);
}

TSortingParameters PrepareLoad(const TDefinitionTables& Tables, double TOFMin_us, double TOFMax_us,
                               double TOFBundle_us, int TimeShift, TResultsList& ResultsList) {
    // Read once, so that the memory check, the image sizes and the sorter's parameters agree.
    const int axisLength = CurrentAxisLength();
    const TTOFRange range = TOFRangeOf(TOFMin_us, TOFMax_us, TOFBundle_us);
    const size_t tofCount = std::count(Tables.TOFExists.begin(), Tables.TOFExists.end(), true);
    // Without a TOF histogram the range is not checked, and even a zero bin width loads.
    if (tofCount > 0) CheckTOFRange(range, TOFMin_us, TOFMax_us, TOFBundle_us);
    size_t imageCount = 0;
    for (const std::array<bool, 2>& images : Tables.ImageExists)
        imageCount += std::count(images.begin(), images.end(), true);
    CheckResultsFitMemory(range, TOFMin_us, TOFMax_us, TOFBundle_us, tofCount, axisLength,
                          imageCount);

    TSortingParameters parameters;
    parameters.TOFMinT = range.MinT;
    parameters.TOFMaxT = range.MaxT;
    parameters.BundleT = range.BundleT;
    parameters.AxisLength = axisLength;
    parameters.TimeShift = TimeShift;
    // The sorter drops a candidate once an event is later than its start by more than this.
    parameters.Horizon = HorizonOf(Tables, range.MaxT);

    // Follows both checks, so a refused load allocates no histograms. Resizing keeps existing
    // elements, which is why the list has to be empty on entry.
    ResultsList.List.resize(Tables.Criteria.size());
    // Widened before multiplying: from an axis length of 46341 the square no longer fits a 32-bit
    // int.
    const size_t pixels = static_cast<size_t>(axisLength) * static_cast<size_t>(axisLength);
    for (size_t d = 0; d < Tables.Criteria.size(); ++d) {
        TResults& results = ResultsList.List[d];
        if (Tables.TOFExists[d]) {
            // The cast is sound because CheckTOFRange has limited Bins to between 0 and 2^31 - 1.
            results.TOF.assign(static_cast<size_t>(range.Bins), 0.0);
            // Converted back from ticks, so the results describe the range actually sorted, which
            // can differ slightly from the one requested.
            results.TOFConversion_us = static_cast<double>(range.BundleT) * TickMicroseconds;
            results.TOFMin_us = static_cast<double>(range.MinT) * TickMicroseconds;
            results.TOFMax_us = static_cast<double>(range.MaxT) * TickMicroseconds;
        }
        for (int k = 0; k < 2; ++k)
            if (Tables.ImageExists[d][k]) results.Images[k].assign(pixels, 0.0);
    }
    return parameters;
}

int TCoincidences::Load(TStream& Source, double TOFMin_us, double TOFMax_us, double TOFBundle_us,
                        TResultsList& ResultsList, const bool* RequestTerminate) {
    // Comes before anything that can fail, so a failed load does not leave the previous results
    // behind.
    ResultsList.Clear();
    const int timeShift = ReadEventFileStart(Source);
    const TSortingParameters parameters =
        PrepareLoad(FTables, TOFMin_us, TOFMax_us, TOFBundle_us, timeShift, ResultsList);

    ReadHeaderRecords(Source, ResultsList);

    const TSortedEvents sorted =
        SortEvents(Source, FTables, parameters, ResultsList.List, FThreads);
    ResultsList.Restarts = sorted.Restarts;
    // Trailer records are read only when the sorting met the end marker; events that stop without
    // one have none to read.
    if (sorted.EndMarker) ReadTrailerRecords(Source, ResultsList);
    return 0;
}
