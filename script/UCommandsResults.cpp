// Result file commands: a data slot saved as a NeXus/HDF5 result file, a result file read back
// into a data slot (so that the analysis, output and plotting commands work on it as on a load),
// and result files summed into one.

#include "backend/UResultMerge.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"
#include "core/UROI.h"
#include "core/UServices.h"
#include "script/UScript.h"

#include <filesystem>
#include <sys/stat.h>

namespace {

std::string AbsolutePath(const std::string& Path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(Path, error);
    return error ? Path : absolute.lexically_normal().string();
}

// A result file's name: as given, with ".nxs" when it has no extension.
std::string ResultFileName(const std::string& Name) {
    const std::string path = JoinFolderAndName("", Name);
    return ExtractFileExt(path).empty() ? path + ".nxs" : path;
}

std::string ModificationTime(const struct stat& Info) {
    std::tm local{};
    localtime_r(&Info.st_mtime, &local);
    char text[64];
    // tm_gmtoff counts seconds east of UTC. The sign is printed separately because whole hours
    // alone would lose it: -1800 gives 0 hours and 30 minutes, written "-00:30", and -12600 gives
    // "-03:30".
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, local.tm_gmtoff < 0 ? '-' : '+',
                  std::labs(local.tm_gmtoff) / 3600, std::labs(local.tm_gmtoff) / 60 % 60);
    return text;
}

} // namespace

// Copies the engine's definitions into the plain form a result file stores, keeping the order of
// the definitions and of the criteria within them. A criterion without a region object hands on
// its text sROI.
std::vector<std::vector<TResultCriterion>>
ResultDefinitions(const std::vector<TCoincidenceCriteria>& Criteria) {
    std::vector<std::vector<TResultCriterion>> definitions;
    for (const TCoincidenceCriteria& criteria : Criteria) {
        std::vector<TResultCriterion> definition;
        for (const TCoincidenceCriterium& c : criteria) {
            TResultCriterion r;
            r.Event = c.Event;
            r.TOFMin = c.TOFMin;
            r.TOFMax = c.TOFMax;
            // The engine keeps its own regions; the signature rebuilds them.
            r.ROI = c.ROI ? c.ROI->Signature() : c.sROI;
            r.TOFStart = c.IsTOF[0];
            r.TOFStop = c.IsTOF[1];
            r.Image1 = c.IsImage[0];
            r.Image2 = c.IsImage[1];
            definition.push_back(std::move(r));
        }
        definitions.push_back(std::move(definition));
    }
    return definitions;
}

// Records where a slot's data came from. Without a path, or when the file cannot be examined, the
// step is still returned, with the input fields that could not be found left as ProgramStep made
// them.
TResultStep LoadStep(const std::string& Path, const std::string& SHA256,
                     const std::string& ScriptName, const std::string& ScriptText,
                     const TResultsList& Results) {
    TResultStep step = ProgramStep("load");
    step.ScriptName = ScriptName;
    step.ScriptText = ScriptText;
    step.InputSHA256 = SHA256;
    step.Identifier = Results.Identifier;
    step.MeasStart = Results.MeasStart;
    if (Path.empty()) return step;
    step.InputPath = AbsolutePath(Path);
    struct stat info;
    if (stat(Path.c_str(), &info) == 0) {
        step.InputSize = static_cast<int64_t>(info.st_size);
        step.InputModified = ModificationTime(info);
    }
    return step;
}

struct TResultCommands {
    // The slot a command names in parameter Index (0 when absent); it must hold a complete load.
    static size_t LoadedSlot(TScript& Script, TParams& Params, size_t Index) {
        // The slot is tested against both lists because FSlotRecords can be shorter than
        // FResultsBuf, and the tests stand before the indexing they guard. The return relies on
        // Fail not coming back.
        const int slot = Params.size() > Index ? StrToInt(Params[Index]) : 0;
        if (slot < 0 || slot >= static_cast<int>(Script.FResultsBuf.size()) ||
            slot >= static_cast<int>(Script.FSlotRecords.size()) ||
            !Script.FSlotRecords[slot].Complete)
            Script.Fail("Loaded data not found");
        return static_cast<size_t>(slot);
    }

    // Slot must already be known to lie in both lists, as it is not tested here; LoadedSlot and
    // the loop in RunResults see to that.
    static TResultEntry SlotEntry(const TScript& Script, size_t Slot) {
        return EntryFromResults(Script.FResultsBuf[Slot], Script.FSlotRecords[Slot].Provenance);
    }
};

// Entries are numbered without gaps: with slots 0 and 2 complete, slot 2 becomes entry 1. A caller
// that passes no Skipped list is not told which slots were left out.
TResultFile TScript::RunResults(std::vector<std::string>* Skipped) const {
    TResultFile file;
    for (size_t slot = 0; slot < FResultsBuf.size(); ++slot) {
        if (slot < FSlotRecords.size() && FSlotRecords[slot].Complete) {
            file.Entries.push_back(TResultCommands::SlotEntry(*this, slot));
        } else if (Skipped) {
            Skipped->push_back("slot " + std::to_string(slot));
        }
    }
    return file;
}

// SAVERESULTS[file] saves every data slot of the run, SAVERESULTS[file, slot] one of them.
std::string TScript::SaveResults(TParams& Params) {
    if (Params.size() != 1 && Params.size() != 2) Fail("Wrong parameter count");
    CheckParams(Params, Params.size());
    TResultFile file;
    if (Params.size() == 2) {
        file.Entries.push_back(
            TResultCommands::SlotEntry(*this, TResultCommands::LoadedSlot(*this, Params, 1)));
    } else {
        std::vector<std::string> skipped;
        file = RunResults(&skipped);
        // One incomplete slot refuses the whole save before anything is written, so that a file of
        // all slots cannot silently lack one.
        if (file.Entries.empty() || !skipped.empty()) Fail("Loaded data not found");
    }
    const std::string name = ResultFileName(Params[0]);
    WriteResultFile(name, file);
    return name;
}

// READRESULTS[file (, slot (, entry))]: the entry (0 unless given) of a result file into a data
// slot (0 unless given; filled contiguously as LOAD fills them). Its value is the number of
// coincidence definitions read.
std::string TScript::ReadResults(TParams& Params) {
    if (Params.empty() || Params.size() > 3) Fail("Wrong parameter count");
    CheckParams(Params, Params.size());
    const int slot = Params.size() >= 2 ? StrToInt(Params[1]) : 0;
    const int entry = Params.size() >= 3 ? StrToInt(Params[2]) : 0;
    // A slot equal to the number of slots appends one: with two slots present, 0 and 1 are
    // replaced, 2 is added and 3 fails.
    if (slot < 0 || slot > static_cast<int>(FResultsBuf.size()))
        Fail("Loaded data slots must be filled in continuously; problem with ReadResults");
    // The default extension that SaveResults and MergeResults give their output is not added here.
    const std::string name = JoinFolderAndName("", Params[0]);
    const TResultFile file = ReadResultFile(name);
    if (entry < 0 || entry >= static_cast<int>(file.Entries.size()))
        Fail(name + " holds no data slot " + IntToStr(entry));
    const TResultEntry& e = file.Entries[entry];
    // Images must have the current image size; a definition without images passes whatever its
    // AxisLength.
    for (const TResultHistograms& definition : e.Definitions)
        if ((definition.HasImage[0] || definition.HasImage[1]) &&
            definition.AxisLength != CurrentAxisLength())
            Fail(name + " holds images of " + IntToStr(definition.AxisLength) + " x " +
                 IntToStr(definition.AxisLength) + " pixels, the image size is " +
                 IntToStr(CurrentAxisLength()));
    // The slots change from here on. A bad slot number, file, entry or image size has failed above
    // and left them as they were.
    if (slot == static_cast<int>(FResultsBuf.size())) FResultsBuf.emplace_back();
    if (FSlotRecords.size() < FResultsBuf.size()) FSlotRecords.resize(FResultsBuf.size());
    std::string clipped;
    FResultsBuf[slot] = ResultsFromEntry(e, &clipped);
    TSlotRecord& record = FSlotRecords[slot];
    record.Complete = true;
    // The slot takes over the history stored in the file, so that saving it again carries the
    // recorded steps along. The definitions are cleared first because a replaced slot may still
    // hold those of its earlier data.
    record.Provenance.Steps = e.Steps;
    record.Provenance.Definitions.clear();
    for (const TResultHistograms& definition : e.Definitions)
        record.Provenance.Definitions.push_back(definition.Criteria);
    // Clipping is a warning and not a failure: the slot is already filled and marked complete.
    if (!clipped.empty())
        LoggedMessageDlg(name + ": " + clipped +
                             ", more than a data slot holds; the slot keeps the largest value it "
                             "can, the file the exact one",
                         TMsgDlgType::Warning, mbOK, true, mrOk);
    return IntToStr(static_cast<int64_t>(e.Definitions.size()));
}

// MERGERESULTS[out, in1, in2, ...] sums result files into out; its value is out's name.
std::string TScript::MergeResults(TParams& Params) {
    if (Params.size() < 2) Fail("Wrong parameter count");
    CheckParams(Params, Params.size());
    std::vector<std::string> inputs;
    for (size_t i = 1; i < Params.size(); ++i) inputs.push_back(JoinFolderAndName("", Params[i]));
    TMergeOptions options;
    options.CommandLine = ProgramStep("merge").CommandLine;
    // The sum is finished before the output is written, so a merge that fails does not touch the
    // output file.
    const TResultFile merged = MergeResultFiles(inputs, options);
    const std::string name = ResultFileName(Params[0]);
    WriteResultFile(name, merged);
    return name;
}
