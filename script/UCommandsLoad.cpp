// Input commands: the main window's input file fields, the loop over the files of a folder,
// LOAD, which sorts one event data file into a data slot, and FOLLOW, which sorts a file as far
// as it is written.

#include "backend/UIniFile.h"
#include "backend/USettings.h"
#include "backend/USha256.h"
#include "core/UCoincidence.h"
#include "core/UFileUtils.h"
#include "core/ULoggedDialog.h"
#include "core/UNumberText.h"
#include "core/UStream.h"
#include "script/UFileMask.h"
#include "script/UFollowedLoads.h"
#include "script/UScript.h"
#include "script/UScriptHost.h"

#include <memory>

namespace {

// Runs an action when the scope ends, also by an error.
template <class TAction> class TFinally {
public:
    explicit TFinally(TAction Action) : FAction(std::move(Action)) {}
    ~TFinally() { FAction(); }
    TFinally(const TFinally&) = delete;
    TFinally& operator=(const TFinally&) = delete;

private:
    TAction FAction;
};

} // namespace

// An empty field stays empty: joined with a file name it stands for the working folder, never
// for the root folder.
std::string TScript::CurrInFolder(TParams&) {
    const std::string folder = ScriptHost().InputFolder();
    return folder.empty() ? folder : IncludeTrailingPathDelimiter(folder);
}

std::string TScript::CurrInFile(TParams&) {
    return ScriptHost().InputFile();
}

// The loop body runs once even when no file matches; CYCFILE is then empty.
std::string TScript::CycleFiles(TParams& Params) {
    CheckParams(Params, 2);
    FFileList = ListMatchingFiles(ExcludeTrailingPathDelimiter(JoinFolderAndName(Params[0], "")),
                                  Params[1]);
    FFileListCurrent = 0;
    PushFrame(&TScript::CycleStep, 0);
    return {};
}

bool TScript::CycleStep(int) {
    if (++FFileListCurrent >= static_cast<int>(FFileList.size())) {
        PopFrame();
        return false;
    }
    return true;
}

std::string TScript::CycFile(TParams&) {
    if (FFileListCurrent < 0 || FFileListCurrent >= static_cast<int>(FFileList.size())) return {};
    return FFileList[FFileListCurrent];
}

int TScript::LoadSlot(TParams& Params) {
    if (!FProcessor) Fail("Coincidence criteria have to be defined before calling Load");
    int slot = 0;
    if (Params.size() == 5) {
        CheckParams(Params, 5);
    } else {
        CheckParams(Params, 6);
        slot = StrToInt(Params[5]);
        if (slot < 0 || slot > static_cast<int>(FResultsBuf.size()))
            Fail("Loaded data slots must be filled in continuously; problem with Load");
    }
    if (slot == static_cast<int>(FResultsBuf.size())) FResultsBuf.emplace_back();
    // The slot cannot be saved as a result until this load has completed.
    if (FSlotRecords.size() < FResultsBuf.size()) FSlotRecords.resize(FResultsBuf.size());
    FSlotRecords[slot] = {};
    return slot;
}

std::string TScript::LoadPath(TParams& Params, bool MemoryAllowed) {
    // The in-memory measurement (the constant MEMORY) is never filled by any command, so 1 is
    // an ordinary file name unless it is.
    if (MemoryAllowed && Params[1] == "1" && FMeasToMemory) return {};
    // A file that names its own folder ignores the folder parameter.
    std::string folder = ExtractFilePath(Params[1]).empty() ? Params[0] : std::string();
    std::string name = Params[1];
    if ((folder + name).find('!') != std::string::npos) {
        // The marks take their digits from the end of the whole path, folder included.
        const std::string marked = ReplaceCounterMarks(folder + name, Evaluate("FILECOUNTER"));
        name = marked.substr(folder.size());
        folder = marked.substr(0, folder.size());
    }
    const std::string path = JoinFolderAndName(folder, name);
    ScriptHost().SetInputFolder(ExtractFilePath(path));
    ScriptHost().SetInputFile(ExtractFileName(path));
    FFileName = ExtractFileName(path);
    return path;
}

std::string TScript::Load(TParams& Params) {
    // While the host follows the files being written, every load continues where the last run
    // of the script stopped.
    if (TFollowedLoads* followed = ScriptHost().FollowedLoads()) {
        LoadGrowing(Params, *followed);
        return "0";
    }
    const int slot = LoadSlot(Params);
    std::unique_ptr<TFileStream> file;
    TFinally forgetFile([this] { FFileName.clear(); });
    const std::string path = LoadPath(Params, true);
    if (!path.empty()) {
        file = std::make_unique<TFileStream>(path, TFileMode::OpenRead);
        LastReadFile = path;
    }
    TStream& source = file ? static_cast<TStream&>(*file) : *FMeasToMemory;
    source.SetPosition(0);
    // The result file names its input by the SHA-256 of the bytes this load reads.
    THashingStream hashed(source);

    const bool busy = IsTrue(Evaluate("SHOWBUSY"));
    if (busy) ScriptHost().ShowBusy();
    TFinally closeBusy([busy] {
        if (busy) ScriptHost().CloseBusy();
    });
    TResultsList& results = FResultsBuf[slot];
    results.Clear();
    const double tofMin = StrToFloat(Params[2]);
    const double tofMax = StrToFloat(Params[3]);
    const double tofBundle = StrToFloat(Params[4]);
    const int loaded =
        FProcessor->Load(hashed, tofMin, tofMax, tofBundle, results, &FTerminateRequested);
    TSlotRecord& record = FSlotRecords[slot];
    record.Provenance.Definitions = ResultDefinitions(FProcessor->Criteria());
    record.Provenance.Steps = {
        LoadStep(path, hashed.Finish(), Name(), JoinLines(FRunLines), results)};
    record.Complete = true;
    if (file && GSettings && GSettings->SaveResultsBeside()) SaveResultsBeside(path, slot);
    return IntToStr(loaded);
}

std::string TScript::Follow(TParams& Params) {
    TFollowedLoads* loads = ScriptHost().FollowedLoads();
    if (!loads) {
        if (!FFollowed) {
            double completeAfter = TFollowSettings().CompleteAfterSeconds;
            if (GSettings)
                completeAfter = TFollowSettings::Read(TMemIniFile(GSettings->IniFileName()))
                                    .CompleteAfterSeconds;
            FFollowed = std::make_unique<TFollowedLoads>(completeAfter);
        }
        loads = FFollowed.get();
    }
    return LoadGrowing(Params, *loads) ? "1" : "0";
}

bool TScript::LoadGrowing(TParams& Params, TFollowedLoads& Loads) {
    const int slot = LoadSlot(Params);
    TFinally forgetFile([this] { FFileName.clear(); });
    const std::string path = LoadPath(Params, false);
    LastReadFile = path;
    TResultsList& results = FResultsBuf[slot];
    results.Clear();
    const TFollowOutcome outcome =
        Loads.Follow(slot, path, *FProcessor, StrToFloat(Params[2]), StrToFloat(Params[3]),
                     StrToFloat(Params[4]), results, [this] { KeepResponsive(); });
    if (outcome == TFollowOutcome::Growing) return false;
    // Complete: the slot is a load's and can be saved as one.
    TSlotRecord& record = FSlotRecords[slot];
    record.Provenance.Definitions = ResultDefinitions(FProcessor->Criteria());
    record.Provenance.Steps = {
        LoadStep(path, Loads.Sha256(slot), Name(), JoinLines(FRunLines), results)};
    record.Complete = true;
    if (outcome == TFollowOutcome::Completed && GSettings && GSettings->SaveResultsBeside())
        SaveResultsBeside(path, slot);
    return true;
}

// A failed save beside the input is told, and the analysis goes on: the load itself succeeded.
void TScript::SaveResultsBeside(const std::string& Path, int Slot) {
    const std::string name = ChangeFileExt(Path, ".nxs");
    try {
        TResultFile file;
        file.Entries.push_back(EntryFromResults(FResultsBuf[Slot], FSlotRecords[Slot].Provenance));
        WriteResultFile(name, file);
    } catch (const EVesquinError& error) {
        LoggedMessageDlg("Results not saved beside " + ExtractFileName(Path) + ": " +
                             error.Message(),
                         TMsgDlgType::Warning, mbOK, true, mrOk);
    }
}
