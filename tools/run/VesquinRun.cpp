// vesquin-run: runs one script of the Vesquin language without windows, from a text file or
// from the program folder's script database, with the program-wide objects the desktop
// program would have: settings store, channel table and the day's logbook.

#include "backend/UIniFile.h"
#include "backend/UResultFile.h"
#include "backend/USettings.h"
#include "core/UError.h"
#include "core/UEventFile.h"
#include "core/UFileUtils.h"
#include "core/UProcessors.h"
#include "core/UServices.h"
#include "core/USortingSplit.h"
#include "script/UFollowWatch.h"
#include "script/UFollowedLoads.h"
#include "script/UProgramContext.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "script/UTextFile.h"
#include "tools/run/UBatch.h"
#include "tools/run/UHeadlessHost.h"
#include "tools/run/URunOptions.h"
#include "tools/run/USlurm.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>

namespace {

constexpr int ExitNormal = 0;
constexpr int ExitScriptError = 1;
constexpr int ExitUsage = 2;

// The script to run: a file (named after it without extension) or a node of script.dat.
struct TScriptSource {
    TScriptDatabase Database;
    TScriptNode FileNode;
    TScript* Script = nullptr;
};

void LoadScript(const TRunOptions& Options, TScriptSource& Source) {
    if (!Options.ScriptFile.empty()) {
        // Read as every text file of a script: byte-order marks honoured, binary data refused.
        std::vector<std::string> lines = ReadTextFileLines(Options.ScriptFile);
        Source.FileNode.Caption = ChangeFileExt(ExtractFileName(Options.ScriptFile), "");
        Source.FileNode.Script = std::make_unique<TScript>(&Source.FileNode);
        Source.FileNode.Script->SetLines(std::move(lines));
        Source.Script = Source.FileNode.Script.get();
        return;
    }
    const std::string file = ProgramFolder() + "/script.dat";
    if (!Source.Database.LoadFromFile(file))
        std::cerr << ScriptDataErrorMessage << " (" << file << ")" << std::endl;
    Source.Database.FindDefaults();
    TScriptNode* node = Source.Database.FindScriptNode(Options.ScriptName);
    if (!node || !node->IsScript())
        throw EVesquinError("No script named " + Options.ScriptName + " in " + file);
    Source.Script = node->Script.get();
}

// What the loads of a run read and the most threads one sorted on, for the batch that
// started the run (its progress and its records). Written when the run ends.
class TLoadReport {
public:
    explicit TLoadReport(const std::string& FileName) : FFileName(FileName) {
        if (FFileName.empty()) return;
        FBefore = InstallLoadProgress(nullptr);
        InstallLoadProgress([this](int64_t Done, int64_t Total) {
            FThreads = std::max(FThreads, LoadThreads());
            if (Done >= Total && Total > 0 && !FCounted) FBytes += Total;
            FCounted = Done >= Total;
            if (FBefore) FBefore(Done, Total);
        });
    }
    ~TLoadReport() {
        if (FFileName.empty()) return;
        InstallLoadProgress(FBefore);
        try {
            WriteFileAtomically(FFileName, "bytes\t" + std::to_string(FBytes) + "\nthreads\t" +
                                               std::to_string(FThreads) + "\n");
        } catch (const EVesquinError& error) {
            std::cerr << error.Message() << std::endl;
        }
    }

private:
    std::string FFileName;
    TLoadProgress FBefore;
    int64_t FBytes = 0;
    unsigned FThreads = 1;
    bool FCounted = false;
};

// The farewell text on Err; the exit status it means.
int FarewellStatus(const TScript& Script, const THeadlessHost& Host) {
    const std::string& goodBye = Script.GoodBye();
    std::cerr << goodBye << std::endl;
    if (!Host.ResultsSaved()) return ExitScriptError;
    return goodBye.rfind("Error: ", 0) == 0 ? ExitScriptError : ExitNormal;
}

// Runs the script once per interval while the followed file grows, its loads kept from one run
// to the next; ends after the run that found the file complete (a folder: on a stop only).
int RunFollowing(const TRunOptions& Options, const std::string& IniFileName, THeadlessHost& Host,
                 TScript& Script) {
    TFollowSettings settings = TFollowSettings::Read(TMemIniFile(IniFileName));
    if (Options.IntervalSeconds > 0) settings.RefreshSeconds = Options.IntervalSeconds;
    TFollowedLoads loads(settings.CompleteAfterSeconds);
    TFollowWatch watch(settings);
    Host.SetFollowedLoads(&loads);
    const bool folder = DirectoryExists(Options.InputFile);
    std::string followed;
    for (;;) {
        const auto next = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(settings.RefreshSeconds));
        if (folder) {
            // The newest file, and a newer one once it is complete.
            const std::string newest = NewestEventFile(Options.InputFile);
            if (!newest.empty() && newest != followed &&
                (followed.empty() || loads.AllComplete())) {
                followed = newest;
                loads.Clear();
                watch.Clear();
                Host.SetInputFolder(ExtractFilePath(newest));
                Host.SetInputFile(ExtractFileName(newest));
            }
        }
        // A complete file of the folder has shown all it will: the next run waits for a newer.
        if ((!folder || !followed.empty()) && !loads.AllComplete()) {
            try {
                Script.RunScript();
            } catch (const std::exception&) {
                // The farewell text carries the error.
            }
            if (THeadlessHost::StopRequested() || Script.GoodBye().rfind("Error: ", 0) == 0)
                return FarewellStatus(Script, Host);
            for (const std::string& alarm :
                 watch.Observe(loads.States(), std::chrono::steady_clock::now()))
                std::cerr << "Alarm: " << alarm << std::endl;
            if (loads.Empty()) {
                std::cerr << "vesquin-run: the script loads no data file to follow" << std::endl;
                return FarewellStatus(Script, Host);
            }
            if (!folder && loads.AllComplete()) return FarewellStatus(Script, Host);
        }
        THeadlessHost::WaitUnlessStopped(
            std::chrono::duration<double>(next - std::chrono::steady_clock::now()).count());
        if (THeadlessHost::StopRequested()) return FarewellStatus(Script, Host);
    }
}

int Run(const TRunOptions& Options) {
    THeadlessHost host(std::cout, std::cerr);
    // A logbook held by another writer (the desktop program) means no logging.
    TProgramContext context(Options.Home, host, host.Services());
    if (!context.ChannelError().empty())
        std::cerr << "Running without channel table: " << context.ChannelError() << std::endl;
    if (!context.LogbookError().empty())
        std::cerr << "Running without logbook: " << context.LogbookError() << std::endl;
    host.ReadTOFSettings(TMemIniFile(context.Settings().IniFileName()));

    TScriptSource source;
    LoadScript(Options, source);
    host.SetDatabase(&source.Database);
    host.SetResultsFile(Options.ResultsFile);
    source.Script->SetStrict(Options.Strict);
    if (!Options.InputFile.empty()) {
        host.SetInputFolder(ExtractFilePath(Options.InputFile));
        host.SetInputFile(ExtractFileName(Options.InputFile));
    }

    THeadlessHost::CatchStopSignals();
    if (Options.Follow)
        return RunFollowing(Options, context.Settings().IniFileName(), host, *source.Script);
    THeadlessHost::ShowLoadProgress(std::cerr);
    TLoadReport report(Options.LoadReport);
    try {
        source.Script->RunScript();
    } catch (const std::exception&) {
        // The farewell text carries the error.
    }
    return FarewellStatus(*source.Script, host);
}

// A batch: the plan (inputs, their folders, a copy of the script every run runs), then the runs
// on local processes or on Slurm, and the merge.
int RunBatch(const TRunOptions& Options) {
    if (!Options.Home.empty()) SetProgramFolder(Options.Home);
    TScriptSource source;
    LoadScript(Options, source);
    const std::vector<std::string> lines = source.Script->Lines();
    const std::string scriptText = TScript::JoinLines(lines);

    TBatchPlan plan;
    plan.Folder = Options.BatchFolder.empty()
                      ? ExcludeTrailingPathDelimiter(JoinFolderAndName("", ""))
                      : Options.BatchFolder;
    plan.Program = std::filesystem::read_symlink("/proc/self/exe").string();
    plan.Home = ProgramFolder();
    plan.MergedFile =
        Options.ResultsFile.empty() ? plan.Folder + "/merged.nxs" : Options.ResultsFile;
    plan.AllowSameIdentifier = Options.AllowSameIdentifier;
    plan.Strict = Options.Strict;
    plan.Inputs =
        NameResultFolders(ExpandBatchInputs(Options.Inputs, Options.InputLists, std::cerr));
    ForceDirectories(plan.Folder);

    // Every run runs this copy, so that a script edited while the batch runs changes nothing,
    // and so that the copy's bytes are the script text its result files record.
    std::string name =
        source.FileNode.Caption.empty() ? Options.ScriptName : source.FileNode.Caption;
    for (char& c : name)
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 32) c = '_';
    if (name.empty() || name[0] == '.') name = "script" + name;
    plan.ScriptFile = BatchStateFolder(plan.Folder) + "/" + name + ".scr";
    ForceDirectories(BatchStateFolder(plan.Folder));
    WriteFileAtomically(plan.ScriptFile, scriptText);
    if (ReadTextFileLines(plan.ScriptFile) != lines)
        throw EVesquinError("The copy of the script in " + plan.ScriptFile + " reads differently");
    WriteBatchPlan(plan);

    if (Options.Slurm)
        return SubmitSlurmBatch(plan, scriptText, Options.SlurmOptions, Options.RetryFailed,
                                std::cout, std::cerr);

    CatchBatchStopSignals();
    const TBatchSelection selection = SelectPendingInputs(plan, scriptText, Options.RetryFailed);
    if (selection.Done > 0)
        std::cout << selection.Done << " of " << plan.Inputs.size()
                  << " inputs have their result file already" << std::endl;
    const unsigned processes =
        static_cast<unsigned>(std::min<size_t>(UsableProcessors(), selection.Pending.size()));
    if (!selection.Pending.empty())
        std::cout << "Running " << selection.Pending.size() << " inputs on " << processes
                  << (processes == 1 ? " process" : " processes") << std::endl;
    const std::vector<TRunRecord> records =
        RunLocalBatch(plan, selection.Pending, processes, std::cerr);
    const size_t failed = static_cast<size_t>(std::count_if(
        records.begin(), records.end(), [](const TRunRecord& R) { return R.State != "done"; }));
    const TBatchMerge merge = MergeBatch(plan, std::cerr);
    if (!merge.File.empty())
        std::cout << merge.File << ": " << merge.Merged.size() << " of " << plan.Inputs.size()
                  << " inputs merged" << std::endl;
    std::cout << "Batch report: " << BatchReportFileOf(plan) << std::endl;
    return merge.Complete() && failed == 0 && !BatchStopRequested() ? ExitNormal : ExitScriptError;
}

} // namespace

int main(int argc, char** argv) {
    SetProgramCommandLine(std::vector<std::string>(argv, argv + argc));
    TRunOptions options;
    try {
        options = ParseRunOptions(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const EVesquinError& error) {
        std::cerr << "vesquin-run: " << error.Message() << "\n" << RunUsage;
        return ExitUsage;
    }
    if (options.Help) {
        std::cout << RunUsage;
        return ExitNormal;
    }
    if (options.Threads > 0) SetLoadThreadCeiling(options.Threads);
    try {
        if (!options.BatchTaskFolder.empty())
            return RunBatchTask(options.BatchTaskFolder, options.BatchTaskSubmission, std::cout,
                                std::cerr);
        if (!options.BatchMergeFolder.empty())
            return RunBatchMerge(options.BatchMergeFolder, std::cout, std::cerr);
        if (options.Batch) return RunBatch(options);
        return Run(options);
    } catch (const EVesquinError& error) {
        if (options.Batch || !options.BatchTaskFolder.empty() ||
            !options.BatchMergeFolder.empty()) {
            std::cerr << "vesquin-run: " << error.Message() << std::endl;
            return ExitScriptError;
        }
        std::cerr << "vesquin-run: " << error.what() << std::endl;
        return ExitUsage;
    } catch (const std::exception& error) {
        // Nothing ran: the script could not be found or the program folder is unusable.
        std::cerr << "vesquin-run: " << error.what() << std::endl;
        return ExitUsage;
    }
}
