// vesquin-run: runs one script of the Vesquin language without windows, from a text file or
// from the program folder's script database, with the program-wide objects the desktop
// program would have: settings store, channel table and the day's logbook.

#include "backend/UIniFile.h"
#include "backend/UResultFile.h"
#include "backend/USettings.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "script/UFollowWatch.h"
#include "script/UFollowedLoads.h"
#include "script/UProgramContext.h"
#include "script/UScript.h"
#include "script/UScriptDatabase.h"
#include "script/UTextFile.h"
#include "tools/run/UHeadlessHost.h"
#include "tools/run/URunOptions.h"

#include <chrono>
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
    if (!Options.InputFile.empty()) {
        host.SetInputFolder(ExtractFilePath(Options.InputFile));
        host.SetInputFile(ExtractFileName(Options.InputFile));
    }

    THeadlessHost::CatchStopSignals();
    if (Options.Follow)
        return RunFollowing(Options, context.Settings().IniFileName(), host, *source.Script);
    THeadlessHost::ShowLoadProgress(std::cerr);
    try {
        source.Script->RunScript();
    } catch (const std::exception&) {
        // The farewell text carries the error.
    }
    return FarewellStatus(*source.Script, host);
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
    try {
        return Run(options);
    } catch (const std::exception& error) {
        // Nothing ran: the script could not be found or the program folder is unusable.
        std::cerr << "vesquin-run: " << error.what() << std::endl;
        return ExitUsage;
    }
}
