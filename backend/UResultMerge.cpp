/*
 * Sums result files slot by slot into one running total and refuses inputs that do not fit
 * together. Both public functions feed a merger one input at a time: the input is checked against
 * the first file's definitions and against the loads already taken, and then its counts are added.
 * The first input becomes the total itself, and later ones are added to it. Finishing settles the
 * identifier, appends the merge step and moves the total out, so a merger serves for one result.
 * An error in the middle of adding leaves a partial sum, which is dropped with the merger as the
 * exception leaves.
 */
#include "backend/UResultMerge.h"

#include "core/UError.h"
#include "core/UNumberText.h"

#include <tuple>

namespace {

std::string Us(double Value) {
    return FloatToStrGeneral(Value) + " us";
}

// Which of two measurements came first, in a way that does not depend on the order of merging:
// by start time (entries without one last), then by the input's SHA-256.
struct TOrderKey {
    // Tells a key that has been filled from the blank one a search starts with; it takes no part
    // in the comparisons.
    bool Known = false;
    bool HasStart = false;
    TDateTime Start = 0;
    std::string SHA256;

    // The first element puts entries without a start last: (0, 45000.25) sorts before (1, 0). The
    // hash decides between equal starts, so the choice does not depend on which file was given
    // first.
    auto Tuple() const { return std::make_tuple(HasStart ? 0 : 1, Start, SHA256); }
    bool Before(const TOrderKey& Other) const { return Tuple() < Other.Tuple(); }
    // For the latest measurement entries without a start count as the earliest.
    bool After(const TOrderKey& Other) const {
        // The flag is turned round compared with Tuple, so that a measurement with a start wins
        // here too: (1, 45000.25) is greater than (0, 0). Using Tuple for both directions would
        // make an undated entry the latest.
        return std::make_tuple(HasStart ? 1 : 0, Start, SHA256) >
               std::make_tuple(Other.HasStart ? 1 : 0, Other.Start, Other.SHA256);
    }
};

// The pointers refer into Entry.Steps, so they hold only while the entry lives and its steps are
// not added to.
std::vector<const TResultStep*> Loads(const TResultEntry& Entry) {
    std::vector<const TResultStep*> loads;
    for (const TResultStep& step : Entry.Steps)
        if (step.Kind == "load") loads.push_back(&step);
    return loads;
}

TOrderKey StepKey(const TResultStep& Step) {
    return {true, Step.MeasStart != 0, Step.MeasStart, Step.InputSHA256};
}

// Looks at the single loads rather than at the entry's own start, so an input that is itself a
// merge competes with the measurements it was made from. This is what keeps the choice independent
// of how merges are nested.
TOrderKey EarliestKey(const TResultEntry& Entry) {
    TOrderKey best;
    for (const TResultStep* step : Loads(Entry))
        if (!best.Known || StepKey(*step).Before(best)) best = StepKey(*step);
    // An entry without load steps falls back on its own start time, with an empty hash.
    if (!best.Known) best = {true, Entry.MeasStart != 0, Entry.MeasStart, {}};
    return best;
}

TOrderKey LatestKey(const TResultEntry& Entry) {
    TOrderKey best;
    for (const TResultStep* step : Loads(Entry))
        if (!best.Known || StepKey(*step).After(best)) best = StepKey(*step);
    if (!best.Known) best = {true, Entry.MeasStart != 0, Entry.MeasStart, {}};
    return best;
}

// The sum so far, to which inputs are added one at a time, so that a beamtime's files need not
// all be in memory at once.
class TMerger {
public:
    explicit TMerger(const TMergeOptions& Options) : FOptions(Options) {}

    void Add(const TMergeInput& Input) {
        // No accepted file yet means that this input sets the pattern the later ones must match.
        if (FFiles.empty()) {
            FFirst = Input.FileName;
            FFirstDefinitions.clear();
            for (const TResultEntry& entry : Input.File.Entries) {
                FFirstDefinitions.push_back(entry.Definitions);
                // Dropping the pixels saves memory; HasImage and AxisLength stay, and these are
                // what CheckSame compares.
                for (TResultHistograms& definition : FFirstDefinitions.back())
                    definition.Images = {};
            }
            FLoads.resize(Input.File.Entries.size());
        } else if (Input.File.Entries.size() != FSum.Entries.size()) {
            throw EVesquinError("Cannot merge " + Input.FileName + " with " + FFirst + ": " +
                                Slots(Input.File.Entries.size()) + " in " + Input.FileName + ", " +
                                Slots(FSum.Entries.size()) + " in " + FFirst);
        }
        // All slots are checked before any is summed. The first input passes through here as well,
        // since it may hold the same measurement twice within itself.
        for (size_t k = 0; k < Input.File.Entries.size(); ++k) {
            CheckSame(k, Input);
            CheckDistinct(k, Input);
        }
        FFiles.push_back(Input.FileName);
        if (FFiles.size() == 1) {
            FSum = Input.File;
            // The keys of the measurements that supplied the calibration and beamline values are
            // kept, so that AddSlot can tell whether a later input should replace them.
            for (size_t k = 0; k < FSum.Entries.size(); ++k) {
                FEarliest.push_back(EarliestKey(FSum.Entries[k]));
                FLatest.push_back(LatestKey(FSum.Entries[k]));
            }
            return;
        }
        for (size_t k = 0; k < FSum.Entries.size(); ++k) AddSlot(k, Input.File.Entries[k]);
    }

    TResultFile Finish() {
        if (FFiles.empty()) throw EVesquinError("Nothing to merge: no result files given");
        for (size_t k = 0; k < FSum.Entries.size(); ++k) {
            TResultEntry& merged = FSum.Entries[k];
            // These pointers go stale once the merge step is pushed onto merged.Steps below, so
            // the identifier has to be settled first.
            const std::vector<const TResultStep*> loads = Loads(merged);
            // One load gives its own identifier, and several give 0. With no load steps at all, a
            // single input keeps the identifier it came with, while several inputs give 0.
            if (loads.size() == 1)
                merged.Identifier = loads.front()->Identifier;
            else if (!loads.empty() || FFiles.size() > 1)
                merged.Identifier = 0;
            TResultStep step = ProgramStep("merge");
            step.CommandLine = FOptions.CommandLine;
            // The list is the same in each slot and names the files given to this merge; files
            // that went into an earlier merge are named in that merge's own step, which was
            // carried along.
            step.MergedFiles = FFiles;
            merged.Steps.push_back(std::move(step));
        }
        return std::move(FSum);
    }

private:
    static std::string Slots(size_t N) {
        return std::to_string(N) + (N == 1 ? " data slot" : " data slots");
    }

    // Does not return, so CheckSame can rely on everything compared so far being equal, for
    // instance when it indexes both lists by the length of one.
    [[noreturn]] void Differs(const std::string& File, const std::string& Where,
                              const std::string& What, const std::string& InFirst,
                              const std::string& InFile) const {
        throw EVesquinError("Cannot merge " + File + " with " + FFirst + ": " + Where + ": " +
                            What + " differs (" + InFirst + " in " + FFirst + ", " + InFile +
                            " in " + File + ")");
    }

    // Compares against the first file's definitions, not the sum, because FSum is still empty when
    // the first input is checked. The order of the checks matters: sizes come before the elements
    // they bound.
    void CheckSame(size_t Slot, const TMergeInput& Input) const {
        const std::vector<TResultHistograms>& a = FFirstDefinitions[Slot];
        const std::vector<TResultHistograms>& b = Input.File.Entries[Slot].Definitions;
        const std::string& file = Input.FileName;
        const std::string slot = EntryName(Slot);
        if (a.size() != b.size())
            Differs(file, slot, "the number of coincidence definitions", std::to_string(a.size()),
                    std::to_string(b.size()));
        for (size_t i = 0; i < a.size(); ++i) {
            const TResultHistograms& x = a[i];
            const TResultHistograms& y = b[i];
            const std::string where = slot + "/coincidence_" + std::to_string(i + 1);
            if (x.Criteria.size() != y.Criteria.size())
                Differs(file, where, "the definition's number of criteria",
                        std::to_string(x.Criteria.size()), std::to_string(y.Criteria.size()));
            for (size_t c = 0; c < x.Criteria.size(); ++c)
                if (!(x.Criteria[c] == y.Criteria[c]))
                    Differs(file, where, "the definition's criterion " + std::to_string(c + 1),
                            "\"" + CriterionText(x.Criteria[c]) + "\"",
                            "\"" + CriterionText(y.Criteria[c]) + "\"");
            if (x.HasTOF != y.HasTOF)
                Differs(file, where, "the TOF histogram", x.HasTOF ? "one" : "none",
                        y.HasTOF ? "one" : "none");
            if (x.HasTOF) {
                // Limits and bin width are compared exactly, without a tolerance, because counts
                // are added by bin number and a bin must mean the same times in both files.
                if (x.TOFMin_us != y.TOFMin_us || x.TOFMax_us != y.TOFMax_us)
                    Differs(file, where, "the TOF range",
                            Us(x.TOFMin_us) + " to " + Us(x.TOFMax_us),
                            Us(y.TOFMin_us) + " to " + Us(y.TOFMax_us));
                if (x.TOFConversion_us != y.TOFConversion_us)
                    Differs(file, where, "the TOF bin width", Us(x.TOFConversion_us),
                            Us(y.TOFConversion_us));
                if (x.TOF.size() != y.TOF.size())
                    Differs(file, where, "the number of TOF bins", std::to_string(x.TOF.size()),
                            std::to_string(y.TOF.size()));
            }
            for (size_t k = 0; k < 2; ++k)
                if (x.HasImage[k] != y.HasImage[k])
                    Differs(file, where, "image " + std::to_string(k + 1),
                            x.HasImage[k] ? "one" : "none", y.HasImage[k] ? "one" : "none");
            // The image flags are known to be equal here, so looking at those of x is enough.
            // Without images the axis length has no bearing on the sum and may differ.
            if ((x.HasImage[0] || x.HasImage[1]) && x.AxisLength != y.AxisLength)
                Differs(file, where, "the image size",
                        std::to_string(x.AxisLength) + " x " + std::to_string(x.AxisLength),
                        std::to_string(y.AxisLength) + " x " + std::to_string(y.AxisLength));
        }
    }

    // The same measurement must not be counted twice, neither across inputs nor within one.
    void CheckDistinct(size_t Slot, const TMergeInput& Input) {
        // Loads are compared within one slot; the same measurement in two different slots is not
        // refused.
        std::vector<TSeen>& seen = FLoads[Slot];
        for (const TResultStep* step : Loads(Input.File.Entries[Slot])) {
            for (const TSeen& earlier : seen) {
                const TResultStep& e = earlier.Step;
                // An empty hash matches nothing, so loads recorded without one can be told apart
                // by their identifier alone. AllowSameIdentifier does not lift this check on the
                // hash.
                if (!step->InputSHA256.empty() && step->InputSHA256 == e.InputSHA256)
                    throw EVesquinError("Cannot merge " + Input.FileName + " with " + earlier.File +
                                        ": both hold the same measurement " + step->InputPath +
                                        " (SHA-256 " + step->InputSHA256 + ")");
                if (!FOptions.AllowSameIdentifier && step->Identifier != 0 &&
                    step->Identifier == e.Identifier)
                    throw EVesquinError(
                        "Cannot merge " + Input.FileName + " with " + earlier.File +
                        ": the measurement identifier " + std::to_string(step->Identifier) +
                        " of " + step->InputPath + " in " + Input.FileName + " is also that of " +
                        e.InputPath + " in " + earlier.File +
                        ", whose contents differ; allow a repeated identifier to merge them");
            }
            // Recording the load at once lets the next load of the same input be compared with it;
            // the message then names that file on both sides.
            seen.push_back({*step, Input.FileName});
        }
    }

    // Adds in place, element by element: {3, 5} and {4, 0} give {7, 5}. Add must be at least as
    // long as Sum. On overflow the wrapped value has already been stored, so the sum is of no use
    // after the exception.
    static void AddCounts(std::vector<uint64_t>& Sum, const std::vector<uint64_t>& Add,
                          const std::string& What) {
        for (size_t i = 0; i < Sum.size(); ++i)
            if (__builtin_add_overflow(Sum[i], Add[i], &Sum[i]))
                throw EVesquinError("Cannot merge: " + What + " " + std::to_string(i) +
                                    " would count more than 2^64 - 1");
    }

    void AddSlot(size_t Slot, const TResultEntry& E) {
        TResultEntry& merged = FSum.Entries[Slot];
        const std::string slot = EntryName(Slot);
        // Merge steps of the input are carried over along with its loads, in their order, so the
        // history of nested merges survives.
        merged.Steps.insert(merged.Steps.end(), E.Steps.begin(), E.Steps.end());
        for (size_t i = 0; i < merged.Definitions.size(); ++i) {
            TResultHistograms& sum = merged.Definitions[i];
            const TResultHistograms& add = E.Definitions[i];
            const std::string where = slot + "/coincidence_" + std::to_string(i + 1);
            AddCounts(sum.TOF, add.TOF, where + ": TOF bin");
            for (size_t k = 0; k < 2; ++k)
                AddCounts(sum.Images[k], add.Images[k],
                          where + ": image " + std::to_string(k + 1) + " pixel");
        }
        for (size_t c = 0; c < 32; ++c)
            if (__builtin_add_overflow(merged.ChannelCounts[c], E.ChannelCounts[c],
                                       &merged.ChannelCounts[c]))
                throw EVesquinError("Cannot merge: " + slot + ": the count of channel code " +
                                    std::to_string(c) + " would exceed 2^64 - 1");
        // These two are signed, and the builtin reports overflow without the undefined behaviour
        // of a plain signed addition.
        if (__builtin_add_overflow(merged.MeasTime, E.MeasTime, &merged.MeasTime) ||
            __builtin_add_overflow(merged.Restarts, E.Restarts, &merged.Restarts))
            throw EVesquinError("Cannot merge: " + slot +
                                ": the measurement time or restarts exceed 64 bits");
        // A start of 0 means none is known, so it neither replaces a known start nor counts as the
        // earliest: 0 merged with 45000.5 gives 45000.5.
        if (E.MeasStart != 0 && (merged.MeasStart == 0 || E.MeasStart < merged.MeasStart))
            merged.MeasStart = E.MeasStart;
        const TOrderKey early = EarliestKey(E), late = LatestKey(E);
        // Calibration and start status change together, so both come from the same measurement. On
        // equal keys the values already held stay.
        if (early.Before(FEarliest[Slot])) {
            FEarliest[Slot] = early;
            merged.Calibration = E.Calibration;
            merged.BLStatus[0] = E.BLStatus[0];
        }
        if (late.After(FLatest[Slot])) {
            FLatest[Slot] = late;
            merged.BLStatus[1] = E.BLStatus[1];
        }
    }

    // Holds a copy of the step, since the input it came from may be gone by the time a later file
    // is compared.
    struct TSeen {
        TResultStep Step;
        std::string File;
    };

    // Kept by reference, so the options must outlive the merger.
    const TMergeOptions& FOptions;
    std::string FFirst;
    std::vector<std::string> FFiles;
    std::vector<std::vector<TResultHistograms>> FFirstDefinitions; // without their images
    // By slot: the loads of all inputs checked so far.
    std::vector<std::vector<TSeen>> FLoads;
    TResultFile FSum;
    std::vector<TOrderKey> FEarliest, FLatest;
};

} // namespace

TResultFile MergeResults(const std::vector<TMergeInput>& Inputs, const TMergeOptions& Options) {
    TMerger merger(Options);
    for (const TMergeInput& input : Inputs) merger.Add(input);
    return merger.Finish();
}

TResultFile MergeResultFiles(const std::vector<std::string>& FileNames,
                             const TMergeOptions& Options) {
    TMerger merger(Options);
    // The input is a temporary that is freed before the next file is read, so memory holds the sum
    // and one input at most.
    for (const std::string& name : FileNames) merger.Add({name, ReadResultFile(name)});
    return merger.Finish();
}
