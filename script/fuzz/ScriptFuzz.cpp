// Arbitrary text as a script, run by TScript among the program-wide objects that the composition
// root builds (settings store and channel table in a scratch program folder, no logbook), with
// the tests' recording host and an image size of its own that stays 64.
//
// What a script may do to the machine is kept out of reach: waits end the run at once (the
// message wait requests an immediate stop), a run ends after a budget of lines and time, and
// before fuzzing starts the process is confined (Confinement.h): it can start no program
// and write nowhere but in its scratch folder and the fuzzer's own corpus and artifact folders.
// The working folder is the scratch work folder, emptied after every run.
//
// Any failure must be an EVesquinError; "Internal error" (a library exception that escaped a
// command), crashes, leaks, hangs and undefined behaviour are findings. -fork, -jobs and -merge
// start processes or write outside those folders and are not for this target.

#include "core/UError.h"
#include "core/fuzz/FuzzSupport.h"
#include "core/tests/TestSupport.h"
#include "script/UProgramContext.h"
#include "script/UScript.h"
#include "script/fuzz/Confinement.h"
#include "script/tests/FakeScriptHost.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int LineBudget = 5000;
constexpr std::chrono::milliseconds TimeBudget{500};

// Where the fuzzer itself writes (corpus and artifact folders), absolute, from its command line.
std::vector<std::string>& FuzzerFolders() {
    static std::vector<std::string> folders;
    return folders;
}

struct TFixture {
    TTempDir Scratch;
    std::string Home = Scratch / "home";
    std::string Work = Scratch / "work";
    TFakeScriptHost Host;
    TFixedImageSize ImageSize;
    std::unique_ptr<TProgramContext> Context;
    int Lines = 0;
    std::chrono::steady_clock::time_point Deadline;

    TFixture() {
        fs::create_directories(Home);
        fs::create_directories(Work);
        TProgramServices services;
        services.Messages = [](const std::string&, bool) {};
        services.Errors = [](const std::string&) {};
        Context = std::make_unique<TProgramContext>(Home, Host, std::move(services),
                                                    TProgramParts{true, false});
        InstallImageSizeStore(&ImageSize);
        Host.Folder = Work;
        Host.OnProcessMessages = [this] {
            TScript* running = TScript::RunningScript();
            if (running && (++Lines > LineBudget || std::chrono::steady_clock::now() > Deadline))
                running->SetTerminateRequested(true);
        };
        Host.OnHandleMessage = [] {
            if (TScript* running = TScript::RunningScript()) running->SetTerminateRequested(true);
        };
    }
    void Reset() {
        Host.Calls.clear();
        Host.Dialogs.clear();
        Host.OutputLines.clear();
        Host.CurrentLines.clear();
        Host.Finished.clear();
        Host.Series.resize(2);
        Host.Images.clear();
        Host.Shared.clear();
        Lines = 0;
        Deadline = std::chrono::steady_clock::now() + TimeBudget;
    }
};

// Starts the sanitizers' symbolizer while programs may still be started, so that a report made
// under the confinement still names functions and lines.
void StartSymbolizer() {
    char text[256];
    __sanitizer_symbolize_pc(reinterpret_cast<void*>(&StartSymbolizer), "%p %F %L", text,
                             sizeof text);
}

// The scratch folder itself lies where the confined process may not remove anything: a helper
// forked before the confinement removes it once the fuzzing process has ended, however it ended
// (the pipe's write end closes with it).
void RemoveWhenDone(const std::string& Folder) {
    int ends[2];
    if (pipe(ends) != 0) return;
    if (fork() == 0) {
        close(ends[1]);
        char byte;
        while (read(ends[0], &byte, 1) > 0 || errno == EINTR) {
        }
        std::error_code ignored;
        fs::remove_all(Folder, ignored);
        _exit(0);
    }
    close(ends[0]);
}

TFixture& Fixture() {
    static TFixture fixture;
    return fixture;
}

// Builds the fixture and confines the process before the fuzzer starts threads of its own, so
// that they belong to the same confinement (a thread made before it would stay outside, and
// the leak checker could not stop it).
void ConfineBeforeFuzzing() {
    TFixture& fixture = Fixture();
    StartSymbolizer();
    std::vector<std::string> writable = FuzzerFolders();
    writable.push_back(fixture.Scratch.Path());
    RemoveWhenDone(fixture.Scratch.Path());
    fs::current_path(fixture.Work);
    Confine(writable);
}

void EmptyFolder(const std::string& Folder) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(Folder, ignored))
        fs::remove_all(entry.path(), ignored);
}

std::string Absolute(const std::string& Path) {
    return fs::absolute(Path).lexically_normal().string();
}

} // namespace

// The fuzzer writes its corpus and artifacts by the paths of its command line, which would lead
// into the scratch folder once it is the working folder: they are made absolute here, and an
// artifact prefix is added (the working folder at start) when none is given.
extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
    static std::vector<std::string> texts;
    static std::vector<char*> args;
    bool artifactPlace = false;
    texts.emplace_back((*Argv)[0]);
    for (int i = 1; i < *Argc; ++i) {
        std::string arg = (*Argv)[i];
        for (const char* flag : {"-artifact_prefix=", "-exact_artifact_path="}) {
            const std::string_view name(flag);
            if (!arg.starts_with(name)) continue;
            const std::string path = arg.substr(name.size());
            const bool folderPrefix = path.ends_with("/");
            arg = std::string(name) + Absolute(path) + (folderPrefix ? "/" : "");
            FuzzerFolders().push_back(
                folderPrefix ? Absolute(path) : fs::path(Absolute(path)).parent_path().string());
            artifactPlace = true;
        }
        if (!arg.empty() && arg[0] != '-') {
            arg = Absolute(arg);
            if (fs::is_directory(arg)) FuzzerFolders().push_back(arg);
        }
        texts.push_back(arg);
    }
    if (!artifactPlace) {
        texts.push_back("-artifact_prefix=" + fs::current_path().string() + "/");
        FuzzerFolders().push_back(fs::current_path().string());
    }
    for (std::string& text : texts) args.push_back(text.data());
    *Argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *Argv = args.data();
    ConfineBeforeFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TFixture& fixture = Fixture();
    fixture.Reset();
    TScript script;
    script.SetText(std::string(InputText(Data, Size)));
    try {
        script.RunScript();
    } catch (const EVesquinError&) {
    }
    EmptyFolder(fixture.Work);
    const std::string& goodBye = script.GoodBye();
    if (goodBye.starts_with("Error: Internal error") || goodBye.starts_with("Error: unknown")) {
        std::fprintf(stderr, "A library failure escaped a command: %s\n", goodBye.c_str());
        std::abort();
    }
    return 0;
}
