/*
 * Runs one script over many input files, one child process per input, and sums the results. Input
 * names are expanded and given a results folder each, and the plan is written to a state folder
 * from which later steps can read it back. SelectPendingInputs compares results and run records
 * with the plan, StartInputRun and FinishInputRun bracket each child, and RunLocalBatch keeps a
 * number of them going. MergeBatch then sums what fits the script and writes the report. The run
 * records on disk are what these steps share, so a batch can be taken up again after an
 * interruption.
 */
#include "tools/run/UBatch.h"

#include "backend/UResultMerge.h"
#include "backend/USha256.h"
#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <glob.h>
#include <map>
#include <ostream>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

constexpr const char* PlanName = "plan.txt";
constexpr const char* RunsFolder = "runs";
// Input bytes counted per event when the progress line turns bytes per second into events per
// second: 12,000,000 bytes/s show as 1,000,000 events/s. The whole file size is used, so the
// figure is an estimate.
constexpr int64_t EventBytes = 12;

// A signal handler may portably write little more than this type. Once set, the flag stays set for
// the life of the process.
volatile std::sig_atomic_t GBatchStop = 0;

extern "C" void OnBatchStop(int) {
    GBatchStop = 1;
}

bool HasWildcards(const std::string& Name) {
    return Name.find_first_of("*?[") != std::string::npos;
}

// The carriage return is among the trimmed characters, so list files with Windows line ends work.
// Text of blanks alone gives an empty string, which callers use to skip the line.
std::string Trimmed(const std::string& Text) {
    const size_t first = Text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = Text.find_last_not_of(" \t\r");
    return Text.substr(first, last - first + 1);
}

// Values in the state files are one line each: tabs, line ends and backslashes escaped.
std::string Escaped(const std::string& Value) {
    std::string out;
    for (char c : Value) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Undoes Escaped. A backslash before a character other than t, n or r yields that character, which
// also covers the doubled backslash. One at the very end has nothing to escape and is kept.
std::string Unescaped(const std::string& Value) {
    std::string out;
    for (size_t i = 0; i < Value.size(); ++i) {
        if (Value[i] != '\\' || i + 1 == Value.size()) {
            out += Value[i];
            continue;
        }
        const char c = Value[++i];
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

// "key<TAB>value" lines; a key may repeat (the inputs of a plan).
std::vector<std::pair<std::string, std::vector<std::string>>> Fields(const std::string& Text) {
    std::vector<std::pair<std::string, std::vector<std::string>>> fields;
    std::istringstream lines(Text);
    for (std::string line; std::getline(lines, line);) {
        if (line.empty()) continue;
        std::vector<std::string> parts;
        size_t start = 0;
        for (;;) {
            const size_t tab = line.find('\t', start);
            // Splitting comes before unescaping, so a tab inside a value, stored as backslash and
            // t, does not divide it. In the last part tab is npos and the length becomes huge,
            // which substr cuts to the end of the line.
            parts.push_back(Unescaped(line.substr(start, tab - start)));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // The first part is the key and the rest are its values: "input", folder and path give the
        // key input with two values. A line without a tab has no values, so readers check for
        // that.
        const std::string key = parts.front();
        parts.erase(parts.begin());
        fields.emplace_back(key, std::move(parts));
    }
    return fields;
}

// The key is written as it is, so it must not contain a tab, line end or backslash.
std::string Field(const std::string& Key, const std::string& Value) {
    return Key + "\t" + Escaped(Value) + "\n";
}

std::string RecordFileOf(const TBatchPlan& Plan, const std::string& Folder) {
    return BatchStateFolder(Plan.Folder) + "/" + RunsFolder + "/" + Folder + ".txt";
}

// The child writes this file and FinishInputRun reads and removes it. It lies next to the run
// record under the same name, and both rely on folder names being unique within a plan.
std::string LoadReportFileOf(const TBatchPlan& Plan, const std::string& Folder) {
    return BatchStateFolder(Plan.Folder) + "/" + RunsFolder + "/" + Folder + ".load";
}

int64_t FileSize(const std::string& Path) {
    struct stat s {};
    // A file that cannot be examined counts as 0 bytes, so it adds nothing to the progress
    // figures.
    return stat(Path.c_str(), &s) == 0 ? static_cast<int64_t>(s.st_size) : 0;
}

// The files of a folder, sorted; none for a folder that is not there.
std::vector<std::string> FolderFiles(const std::string& Folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(Folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no particular order; sorting keeps the report the same from one writing to the
    // next.
    std::sort(names.begin(), names.end());
    return names;
}

// The error a failed run gave: its farewell text, else the last thing it said, else its end.
std::string RunError(const std::string& ErrorFile, int Exit) {
    std::string last, farewell;
    // A missing or unreadable message file is not an error here: both strings stay empty and the
    // exit status has to serve.
    try {
        std::istringstream lines(ReadFileText(ErrorFile));
        for (std::string line; std::getline(lines, line);) {
            line = Trimmed(line);
            if (line.empty()) continue;
            last = line;
            // Later matches overwrite earlier ones, so the last "Error: " line wins, even if other
            // text follows it.
            if (line.rfind("Error: ", 0) == 0) farewell = line;
        }
    } catch (const EVesquinError&) {
    }
    if (!farewell.empty()) return farewell;
    if (!last.empty()) return last;
    // FinishInputRun stores a death by signal as 128 plus its number, so 143 reads "ended by
    // signal 15".
    if (Exit > 128) return "ended by signal " + std::to_string(Exit - 128);
    return "exit status " + std::to_string(Exit);
}

std::string SecondsText(double Seconds) {
    if (Seconds < 60) return FloatToStrFixed(Seconds, 15, Seconds < 10 ? 1 : 0) + " s";
    // Rounded to whole seconds first, then divided: 125.4 becomes 125 and "2 min 5 s"; 3725
    // becomes "1 h 2 min", with the remaining 5 seconds dropped.
    const long whole = static_cast<long>(Seconds + 0.5);
    if (whole < 3600)
        return std::to_string(whole / 60) + " min " + std::to_string(whole % 60) + " s";
    return std::to_string(whole / 3600) + " h " + std::to_string(whole % 3600 / 60) + " min";
}

std::string StateText(const TRunRecord& Record) {
    if (Record.State == "done")
        return "done in " + SecondsText(Record.Seconds) + " (" + std::to_string(Record.Threads) +
               (Record.Threads == 1 ? " thread)" : " threads)");
    if (Record.State == "failed") return "failed: " + Record.Error;
    // Other states, such as "running", are shown by their stored word.
    return Record.State;
}

} // namespace

std::vector<std::string> ExpandBatchInputs(const std::vector<std::string>& Arguments,
                                           const std::vector<std::string>& ListFiles,
                                           std::ostream& Err) {
    // Names from the command line come first, then those of the list files. This order carries
    // over to the plan, the runs and the merge.
    std::vector<std::string> names = Arguments;
    for (const std::string& list : ListFiles) {
        std::istringstream lines(ReadFileText(list));
        for (std::string line; std::getline(lines, line);) {
            line = Trimmed(line);
            if (!line.empty() && line[0] != '#') names.push_back(line);
        }
    }
    std::vector<std::string> inputs;
    std::set<std::string> seen;
    auto add = [&](const std::string& Name) {
        // The file itself, as a load names its input: no "..", no link in between.
        char resolved[PATH_MAX];
        // Two links to one file resolve to the same path and so count as the same input. The name
        // as given, joined by the helper, serves when realpath fails.
        const std::string path =
            realpath(Name.c_str(), resolved) ? std::string(resolved) : JoinFolderAndName("", Name);
        // Tested on the resolved path, so a harmless-looking link to a file with such a name is
        // refused as well.
        if (path.find_first_of("\t\n\r") != std::string::npos)
            throw EVesquinError("Input file name with a tab or line end: " + Name);
        if (!seen.insert(path).second) {
            Err << "Input given twice, run once: " << path << std::endl;
            return;
        }
        inputs.push_back(path);
    };
    for (const std::string& name : names) {
        // An existing file wins over its reading as a pattern: a file really called "run[1].dat"
        // is taken as it stands. A plain name that does not exist is an error, not an empty match.
        if (FileExists(name) || !HasWildcards(name)) {
            if (!FileExists(name)) throw EVesquinError("Input file not found: " + name);
            add(name);
            continue;
        }
        glob_t found{};
        const int result = glob(name.c_str(), 0, nullptr, &found);
        std::vector<std::string> matches;
        if (result == 0)
            for (size_t i = 0; i < found.gl_pathc; ++i)
                if (FileExists(found.gl_pathv[i])) matches.emplace_back(found.gl_pathv[i]);
        // The matches were copied into strings above, so the list can be freed here, before the
        // check that may throw. The zeroed structure makes this valid after a failed glob too.
        globfree(&found);
        if (matches.empty()) throw EVesquinError("No input file matches " + name);
        for (const std::string& match : matches) add(match);
    }
    if (inputs.empty()) throw EVesquinError("No input files given");
    return inputs;
}

std::vector<TBatchInput> NameResultFolders(const std::vector<std::string>& Inputs) {
    auto stem = [](const std::string& Path) { return ChangeFileExt(ExtractFileName(Path), ""); };
    std::map<std::string, int> uses;
    // Stems are counted before any folder is named, so that every input sharing a stem gets its
    // parent's name in front, not just the later ones.
    for (const std::string& input : Inputs) ++uses[stem(input)];
    std::vector<TBatchInput> named;
    std::map<std::string, std::string> owner;
    for (const std::string& input : Inputs) {
        std::string folder = stem(input);
        // With /a/run.dat and /b/run.dat the stem "run" counts twice, and the folders become a_run
        // and b_run.
        if (uses[folder] > 1) {
            const std::string parent =
                ExtractFileName(ExcludeTrailingPathDelimiter(ExtractFilePath(input)));
            folder = (parent.empty() ? std::string("root") : parent) + "_" + folder;
        }
        // The prefix keeps results folders from being hidden and from coinciding with the state
        // folder, whose name starts with a dot.
        if (folder.empty() || folder[0] == '.') folder = "input_" + folder;
        // The parent's name may not be enough: /x/a/run.dat and /y/a/run.dat both give a_run. The
        // batch is refused then, because the two runs would overwrite each other's files.
        const auto [it, fresh] = owner.emplace(folder, input);
        if (!fresh)
            throw EVesquinError("Inputs " + it->second + " and " + input +
                                " would share the results folder " + folder);
        named.push_back({input, folder});
    }
    return named;
}

std::string BatchStateFolder(const std::string& BatchFolder) {
    return BatchFolder + "/.vesquin-batch";
}

std::string ResultsFolderOf(const TBatchPlan& Plan, const TBatchInput& Input) {
    return Plan.Folder + "/" + Input.Folder;
}

std::string ResultFileOf(const TBatchPlan& Plan, const TBatchInput& Input) {
    return ResultsFolderOf(Plan, Input) + "/" + Input.Folder + ".nxs";
}

std::string RunOutputFileOf(const TBatchPlan& Plan, const TBatchInput& Input) {
    return ResultsFolderOf(Plan, Input) + "/stdout.txt";
}

std::string RunErrorFileOf(const TBatchPlan& Plan, const TBatchInput& Input) {
    return ResultsFolderOf(Plan, Input) + "/stderr.txt";
}

// Puts ".partial" before the extension: sum.nxs gives sum.partial.nxs. A name without an extension
// gets .nxs.
std::string PartialFileOf(const std::string& MergedFile) {
    const std::string ext = ExtractFileExt(MergedFile);
    return ChangeFileExt(MergedFile, ".partial" + (ext.empty() ? std::string(".nxs") : ext));
}

std::string TaskErrorFileOf(const TBatchPlan& Plan, const std::string& Task) {
    return Plan.Folder + "/slurm/task-" + Task + ".err";
}

std::string BatchReportFileOf(const TBatchPlan& Plan) {
    return Plan.Folder + "/batch-report.txt";
}

void WriteBatchPlan(const TBatchPlan& Plan) {
    // Also creates the folder for run records and load reports, so the plan has to be written
    // before a run is started.
    ForceDirectories(BatchStateFolder(Plan.Folder) + "/" + RunsFolder);
    std::string text = Field("folder", Plan.Folder) + Field("program", Plan.Program) +
                       Field("home", Plan.Home) + Field("script", Plan.ScriptFile) +
                       Field("merged", Plan.MergedFile) +
                       Field("allow_same_identifier", Plan.AllowSameIdentifier ? "1" : "0") +
                       Field("strict", Plan.Strict ? "1" : "0");
    // Folder first, then path. ReadBatchPlan puts them back in the order of TBatchInput, so a
    // change here needs one there.
    for (const TBatchInput& input : Plan.Inputs)
        text += "input\t" + Escaped(input.Folder) + "\t" + Escaped(input.Path) + "\n";
    WriteFileAtomically(BatchStateFolder(Plan.Folder) + "/" + PlanName, text);
}

TBatchPlan ReadBatchPlan(const std::string& BatchFolder) {
    const std::string file = BatchStateFolder(BatchFolder) + "/" + PlanName;
    TBatchPlan plan;
    // Unknown keys are passed over, and an input line without exactly two values is dropped.
    for (const auto& [key, values] : Fields(ReadFileText(file))) {
        const std::string value = values.empty() ? std::string() : values[0];
        if (key == "folder")
            plan.Folder = value;
        else if (key == "program")
            plan.Program = value;
        else if (key == "home")
            plan.Home = value;
        else if (key == "script")
            plan.ScriptFile = value;
        else if (key == "merged")
            plan.MergedFile = value;
        else if (key == "allow_same_identifier")
            plan.AllowSameIdentifier = value == "1";
        else if (key == "strict")
            plan.Strict = value == "1";
        else if (key == "input" && values.size() == 2)
            plan.Inputs.push_back({values[1], values[0]});
    }
    // Folder, script and at least one input are required; the other fields may be empty or keep
    // their defaults.
    if (plan.Folder.empty() || plan.ScriptFile.empty() || plan.Inputs.empty())
        throw EVesquinError("Batch plan " + file + " is incomplete");
    return plan;
}

void WriteRunRecord(const TBatchPlan& Plan, const TRunRecord& R) {
    // The record is rewritten whole at each change of state, under the name of the results folder.
    const std::string text =
        Field("input", R.Input) + Field("folder", R.Folder) + Field("state", R.State) +
        Field("task", R.Task) + Field("exit", std::to_string(R.Exit)) +
        Field("seconds", FloatToStrFixed(R.Seconds, 15, 3)) +
        Field("bytes", std::to_string(R.Bytes)) + Field("threads", std::to_string(R.Threads)) +
        Field("error", R.Error) + Field("error_file", R.ErrorFile);
    WriteFileAtomically(RecordFileOf(Plan, R.Folder), text);
}

// No value means that nothing usable is known about the input: no record, a number that does not
// parse, a record for another folder or one without a state. Callers treat these alike.
std::optional<TRunRecord> ReadRunRecord(const TBatchPlan& Plan, const TBatchInput& Input) {
    const std::string file = RecordFileOf(Plan, Input.Folder);
    if (!FileExists(file)) return std::nullopt;
    TRunRecord r;
    try {
        for (const auto& [key, values] : Fields(ReadFileText(file))) {
            const std::string value = values.empty() ? std::string() : values[0];
            if (key == "input")
                r.Input = value;
            else if (key == "folder")
                r.Folder = value;
            else if (key == "state")
                r.State = value;
            else if (key == "task")
                r.Task = value;
            else if (key == "exit")
                r.Exit = StrToInt(value);
            else if (key == "seconds")
                r.Seconds = StrToFloat(value);
            else if (key == "bytes")
                r.Bytes = StrToInt64(value);
            else if (key == "threads")
                r.Threads = static_cast<unsigned>(StrToInt(value));
            else if (key == "error")
                r.Error = value;
            else if (key == "error_file")
                r.ErrorFile = value;
        }
    } catch (const std::exception&) {
        return std::nullopt; // a record cut short by a crash tells nothing
    }
    if (r.Folder != Input.Folder || r.State.empty()) return std::nullopt;
    return r;
}

// Accepts a result only if it has at least one load step and each load step carries exactly this
// script text. A changed script, even by one character, therefore invalidates earlier results. Why
// is written on failure only and may be null.
std::optional<TResultFile> ReadResultOfScript(const std::string& ResultFile,
                                              const std::string& ScriptText, std::string* Why) {
    auto fail = [&](const std::string& Reason) -> std::optional<TResultFile> {
        if (Why) *Why = Reason;
        return std::nullopt;
    };
    if (!FileExists(ResultFile)) return fail("no result file");
    std::optional<TResultFile> file;
    try {
        file = ReadResultFile(ResultFile);
    } catch (const EVesquinError& error) {
        return fail(error.Message());
    }
    bool loads = false;
    for (const TResultEntry& entry : file->Entries)
        for (const TResultStep& step : entry.Steps) {
            if (step.Kind != "load") continue;
            loads = true;
            if (step.ScriptText != ScriptText) return fail("made by another script");
        }
    if (!loads) return fail("no load in the result file");
    return file;
}

// Goes beyond the script check by comparing the input's present bytes with those recorded at
// loading. One load step with the same size and SHA-256 is enough.
bool ResultFitsInput(const std::string& ResultFile, const std::string& ScriptText,
                     const std::string& InputPath, std::string* Why) {
    const std::optional<TResultFile> file = ReadResultOfScript(ResultFile, ScriptText, Why);
    if (!file) return false;
    const int64_t size = FileSize(InputPath);
    std::string digest;
    for (const TResultEntry& entry : file->Entries)
        for (const TResultStep& step : entry.Steps) {
            // The size is compared first because it costs almost nothing; an input of another size
            // is ruled out without reading it.
            if (step.Kind != "load" || step.InputSize != size) continue;
            try {
                // Hashing reads the whole file, so it is put off until a size matches, and the
                // digest is kept for further steps.
                if (digest.empty()) digest = FileSha256(InputPath);
            } catch (const EVesquinError& error) {
                if (Why) *Why = error.Message();
                return false;
            }
            if (step.InputSHA256 == digest) return true;
        }
    if (Why) *Why = "made from other input bytes";
    return false;
}

TBatchSelection SelectPendingInputs(const TBatchPlan& Plan, const std::string& ScriptText,
                                    bool RetryFailed,
                                    const std::function<bool(const TRunRecord&)>& StillRunning) {
    TBatchSelection selection;
    for (size_t i = 0; i < Plan.Inputs.size(); ++i) {
        const TBatchInput& input = Plan.Inputs[i];
        // The result file outranks the record: an input with a fitting result is done whatever its
        // last record says.
        if (ResultFitsInput(ResultFileOf(Plan, input), ScriptText, input.Path)) {
            ++selection.Done;
            continue;
        }
        const std::optional<TRunRecord> record = ReadRunRecord(Plan, input);
        // A run recorded as running that is no longer under way ended without saying how: it
        // failed as much as one that said so.
        if (record && (record->State == "running" || record->State == "queued") && StillRunning &&
            StillRunning(*record)) {
            ++selection.Running;
            continue;
        }
        // An input without a record has not failed, and neither has one recorded as done whose
        // result no longer fits. With RetryFailed both are left out; without it they are pending
        // like the failed ones.
        const bool failed = record && record->State != "done";
        if (RetryFailed && !failed) continue;
        selection.Pending.push_back(i);
    }
    return selection;
}

TStartedRun StartInputRun(const TBatchPlan& Plan, size_t Index, unsigned Threads,
                          const std::string& Task) {
    const TBatchInput& input = Plan.Inputs.at(Index);
    const std::string folder = ResultsFolderOf(Plan, input);
    ForceDirectories(folder);
    TRunRecord record;
    record.Input = input.Path;
    record.Folder = input.Folder;
    record.State = "running";
    record.Task = Task;
    record.ErrorFile = RunErrorFileOf(Plan, input);
    // Written before the child exists. If this process dies during the run, the record still says
    // "running", and SelectPendingInputs can count it as failed once StillRunning denies it.
    WriteRunRecord(Plan, record);
    const std::string loadReport = LoadReportFileOf(Plan, input.Folder);
    // A load report of an earlier run would otherwise be read as this one's if the child ends
    // before writing its own.
    unlink(loadReport.c_str());

    std::vector<std::string> args = {Plan.Program};
    if (!Plan.Home.empty()) args.insert(args.end(), {"--home", Plan.Home});
    // Zero threads leaves the option out, so the program's own default applies.
    if (Threads > 0) args.insert(args.end(), {"--threads", std::to_string(Threads)});
    if (Plan.Strict) args.push_back("--strict");
    args.insert(args.end(), {"--load-report", loadReport, "--input", input.Path, "--save-results",
                             ResultFileOf(Plan, input), Plan.ScriptFile});
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must neither change nor go away before
    // the spawn. The null pointer added below ends the list.
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    // The child performs these actions in the order they are added, so the output files are opened
    // before it changes folder. The program, script and input paths are used after the change and
    // need to be absolute, or they would be looked up in the results folder.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With empty input a run cannot wait for the keyboard or take what is typed in the batch's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const std::string out = RunOutputFileOf(Plan, input);
    const std::string err = RunErrorFileOf(Plan, input);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    TStartedRun run;
    run.Index = Index;
    run.Start = std::chrono::steady_clock::now();
    const int result =
        posix_spawn(&run.Pid, Plan.Program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns its error number instead of setting errno, so the text is made from the
    // result.
    if (result != 0)
        throw EVesquinError("Cannot start " + Plan.Program + " for " + input.Path + ": " +
                            std::strerror(result));
    return run;
}

TRunRecord FinishInputRun(const TBatchPlan& Plan, const TStartedRun& Run, int WaitStatus,
                          bool Stopped, const std::string& Task) {
    const TBatchInput& input = Plan.Inputs.at(Run.Index);
    TRunRecord record;
    record.Input = input.Path;
    record.Folder = input.Folder;
    record.Task = Task;
    record.ErrorFile = RunErrorFileOf(Plan, input);
    record.Seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - Run.Start).count();
    // Follows the shell's convention: a child killed by signal 11 gets 139. A status that is
    // neither an exit nor a signal gives -1, which counts as a failure.
    record.Exit = WIFEXITED(WaitStatus)     ? WEXITSTATUS(WaitStatus)
                  : WIFSIGNALED(WaitStatus) ? 128 + WTERMSIG(WaitStatus)
                                            : -1;
    const std::string loadReport = LoadReportFileOf(Plan, input.Folder);
    // The load report only adds figures to the record. If it is missing or damaged, what was not
    // read keeps its default and the run is judged without it.
    try {
        for (const auto& [key, values] : Fields(ReadFileText(loadReport))) {
            if (values.empty()) continue;
            if (key == "bytes") record.Bytes = StrToInt64(values[0]);
            if (key == "threads") record.Threads = static_cast<unsigned>(StrToInt(values[0]));
        }
    } catch (const std::exception&) {
    }
    unlink(loadReport.c_str());
    const std::string result = ResultFileOf(Plan, input);
    // Three things make a run done: exit status 0, no stop of the batch and a result file that is
    // there. A run that ends well after the stop still counts as failed and is done again later.
    if (record.Exit == 0 && !Stopped && FileExists(result)) {
        record.State = "done";
    } else {
        record.State = "failed";
        record.Error = Stopped ? std::string("stopped with the batch")
                               : RunError(record.ErrorFile, record.Exit);
        // What a failed run left behind is removed, so that MergeBatch cannot pick up a partial
        // result.
        unlink(result.c_str());
    }
    WriteRunRecord(Plan, record);
    return record;
}

std::string ProgressText(const TBatchProgress& P) {
    std::string text = std::to_string(P.Done) + " of " + std::to_string(P.Total) + " done, " +
                       std::to_string(P.Failed) + " failed, " + std::to_string(P.Running) +
                       " running";
    if (P.EventsPerSecond > 0)
        text += "; " + FloatToStrFixed(P.EventsPerSecond, 3, 0) + " events/s";
    // A negative SecondsLeft means that no estimate exists yet, and the part is left out.
    if (P.SecondsLeft >= 0) text += "; " + SecondsText(P.SecondsLeft) + " left";
    return text;
}

void CatchBatchStopSignals() {
    struct sigaction action {};
    // No SA_RESTART is set, so a signal interrupts poll and the batch loop sees the flag at once.
    // The handler does not carry over to the runs: starting a new program resets caught signals to
    // their default.
    action.sa_handler = OnBatchStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

bool BatchStopRequested() {
    return GBatchStop != 0;
}

namespace {

// Sleeps until one of the runs ends, a signal arrives or a tenth of a second has passed (the
// progress line's clock). A slot left idle after its run ended costs the whole pool: a run of a
// file of a few million events takes a tenth of a second, so a poll every few hundredths would
// leave processors idle for a good part of the batch.
void WaitForAnEnd(const std::vector<TStartedRun>& Running) {
    std::vector<pollfd> ends;
    bool watched = true;
    for (const TStartedRun& run : Running) {
        // A process descriptor becomes readable when its process ends, so one poll can watch them
        // all. It does not collect the exit status; that stays with waitpid in the loop.
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, run.Pid, 0));
        if (fd < 0) {
            watched = false; // a kernel without process descriptors: poll briefly instead
            continue;
        }
        ends.push_back({fd, POLLIN, 0});
    }
    // With a descriptor for each run the wait may last 100 ms. If one is missing, its end would go
    // unnoticed, so the wait shrinks to 2 ms.
    poll(ends.data(), ends.size(), watched ? 100 : 2);
    // The descriptors are opened afresh in each call and would pile up if they stayed open.
    for (const pollfd& end : ends) close(end.fd);
}

} // namespace

// Starts runs while slots are free, collects those that ended and sleeps only when none did.
// Records come back in the order the runs ended, not in that of Pending.
std::vector<TRunRecord> RunLocalBatch(const TBatchPlan& Plan, const std::vector<size_t>& Pending,
                                      unsigned Processes, std::ostream& Err) {
    const bool terminal = isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    int64_t bytesLeft = 0;
    for (size_t index : Pending) bytesLeft += FileSize(Plan.Inputs[index].Path);
    int64_t bytesDone = 0;
    std::vector<TRunRecord> records;
    std::vector<TStartedRun> running;
    TBatchProgress progress;
    progress.Total = Pending.size();
    size_t next = 0;
    bool passedOn = false;
    std::string shown;
    auto show = [&](bool Force) {
        if (!terminal) return;
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        progress.Running = running.size();
        // No rate is shown until a run has succeeded. With 600 MB done after 60 s the rate is 10
        // MB/s, so 300 MB left give 30 s and about 833,000 events/s.
        if (bytesDone > 0 && elapsed > 0) {
            const double rate = static_cast<double>(bytesDone) / elapsed;
            progress.EventsPerSecond = rate / EventBytes;
            progress.SecondsLeft = static_cast<double>(bytesLeft) / rate;
        }
        const std::string text = "Batch: " + ProgressText(progress);
        if (Force || text != shown) Err << "\r\033[K" << text << std::flush;
        shown = text;
    };
    auto tell = [&](const std::string& Line) {
        // The progress line is wiped before a message takes its place. Forgetting the shown text
        // makes the next call of show draw it again.
        if (terminal) Err << "\r\033[K";
        Err << Line << std::endl;
        shown.clear();
    };
    while (next < Pending.size() || !running.empty()) {
        // At least one slot is kept even for Processes 0; otherwise nothing would start and the
        // outer loop would not end.
        while (!BatchStopRequested() && running.size() < std::max(1u, Processes) &&
               next < Pending.size()) {
            try {
                // Each run gets one thread, since the parallel work comes from the number of
                // processes.
                running.push_back(StartInputRun(Plan, Pending[next], 1, ""));
            } catch (const EVesquinError& error) {
                tell(error.Message());
                ++progress.Failed;
            }
            // Moves on after a failed start too, so that one input that cannot be started is not
            // tried again and again.
            ++next;
        }
        if (BatchStopRequested() && !passedOn) {
            // Runs started from a terminal got the Ctrl-C themselves; a stop sent to this
            // process alone is passed on. A second stop request changes nothing for them.
            for (const TStartedRun& run : running) kill(run.Pid, SIGTERM);
            passedOn = true;
            if (next < Pending.size())
                tell("Stopping: " + std::to_string(Pending.size() - next) +
                     " inputs not started, runs under way end after their current line");
            // Gives up the inputs not yet started; the outer loop then lasts just until the runs
            // under way have ended.
            next = Pending.size();
        }
        bool ended = false;
        for (size_t r = 0; r < running.size();) {
            int status = 0;
            const pid_t got = waitpid(running[r].Pid, &status, WNOHANG);
            // Still running, or interrupted by a signal: look again on the next pass.
            if (got == 0 || (got < 0 && errno == EINTR)) {
                ++r;
                continue;
            }
            // If waitpid fails otherwise, the real status is lost. 0x7f00 decodes as exit status
            // 127, so the run is recorded as failed. passedOn marks runs that end after a stop.
            const TRunRecord record =
                FinishInputRun(Plan, running[r], got < 0 ? 0x7f00 : status, passedOn, "");
            const int64_t size = FileSize(Plan.Inputs[running[r].Index].Path);
            // The input leaves the remaining work whether its run succeeded or not, but it counts
            // towards the rate only when done.
            bytesLeft -= size;
            if (record.State == "done") {
                ++progress.Done;
                bytesDone += size;
                if (!terminal) tell(ExtractFileName(record.Input) + ": " + StateText(record));
            } else {
                ++progress.Failed;
                tell(ExtractFileName(record.Input) + ": " + StateText(record) +
                     " (its messages: " + record.ErrorFile + ")");
            }
            records.push_back(record);
            // The next run moves into position r, so r is not advanced here.
            running.erase(running.begin() + static_cast<std::ptrdiff_t>(r));
            ended = true;
        }
        show(ended);
        // After an end the loop goes round without sleeping, and the free slot is filled at once.
        if (!ended) WaitForAnEnd(running);
    }
    if (terminal && !shown.empty()) Err << "\r\033[K" << std::flush;
    return records;
}

TBatchMerge MergeBatch(const TBatchPlan& Plan, std::ostream& Err) {
    TBatchMerge merge;
    // The script is read now, so a script edited since the runs makes their results count as
    // missing.
    const std::string scriptText = ReadFileText(Plan.ScriptFile);
    std::vector<TMergeInput> inputs;
    std::vector<std::string> why(Plan.Inputs.size());
    for (size_t i = 0; i < Plan.Inputs.size(); ++i) {
        const std::string file = ResultFileOf(Plan, Plan.Inputs[i]);
        // Checks the result against the script but does not hash the input again. The reason for a
        // refusal is kept by index for the report and the messages.
        std::optional<TResultFile> result = ReadResultOfScript(file, scriptText, &why[i]);
        if (!result) {
            merge.Missing.push_back(i);
            continue;
        }
        merge.Merged.push_back(i);
        inputs.push_back({file, std::move(*result)});
    }
    // The name asked for is used only when every input is in the sum; if one is missing, the sum
    // goes to the partial name.
    const std::string target =
        merge.Missing.empty() ? Plan.MergedFile : PartialFileOf(Plan.MergedFile);
    if (!inputs.empty()) {
        try {
            TMergeOptions options;
            options.CommandLine = ProgramStep("merge").CommandLine;
            options.AllowSameIdentifier = Plan.AllowSameIdentifier;
            WriteResultFile(target, MergeResults(inputs, options));
            // Set after the write has succeeded, so an empty File means that there is no merged
            // file.
            merge.File = target;
        } catch (const EVesquinError& error) {
            merge.Error = error.Message();
        }
    } else {
        merge.Error = "no input has a result file to merge";
    }
    // Whatever merged file is left is this merge's: a sum of an earlier batch under the same
    // name would be taken for it.
    for (const std::string& stale : {Plan.MergedFile, PartialFileOf(Plan.MergedFile)})
        if (stale != merge.File && FileExists(stale)) {
            // After a failed merge File is empty, and files under both names are removed.
            unlink(stale.c_str());
            Err << "Removed " << stale << ": it does not hold this batch" << std::endl;
        }

    std::ostringstream report;
    report << "Vesquin batch report\n";
    report << "script: " << Plan.ScriptFile << "\n";
    report << "inputs: " << Plan.Inputs.size() << ", merged: " << merge.Merged.size()
           << ", missing: " << merge.Missing.size() << "\n";
    if (!merge.File.empty()) report << "merged file: " << merge.File << "\n";
    if (!merge.Error.empty()) report << "merge failed: " << merge.Error << "\n";
    for (size_t i = 0; i < Plan.Inputs.size(); ++i) {
        const TBatchInput& input = Plan.Inputs[i];
        const std::optional<TRunRecord> record = ReadRunRecord(Plan, input);
        const bool missing =
            std::find(merge.Missing.begin(), merge.Missing.end(), i) != merge.Missing.end();
        report << "\n" << input.Path << "\n";
        std::string state = record ? StateText(*record) : std::string("not run in this batch");
        // The result is there although the record is absent or tells of something else, as when an
        // earlier batch made it.
        if (!missing && (!record || record->State != "done")) state = "done (its result file fits)";
        // The run ended well but its result was refused, so the reason found above replaces
        // "done".
        if (missing && record && record->State == "done") state = "missing: " + why[i];
        report << "  state: " << (missing || merge.File.empty() ? "" : "merged; ") << state << "\n";
        if (record && !record->Task.empty())
            report << "  Slurm task: " << record->Task
                   << ", its messages: " << TaskErrorFileOf(Plan, record->Task) << "\n";
        if (record && missing && !record->ErrorFile.empty())
            report << "  its messages: " << record->ErrorFile << "\n";
        report << "  folder: " << ResultsFolderOf(Plan, input) << "\n";
        const std::vector<std::string> files = FolderFiles(ResultsFolderOf(Plan, input));
        if (!files.empty()) {
            report << "  files:";
            for (const std::string& name : files) report << " " << name;
            report << "\n";
        }
    }
    // The merge is already written at this point, so a report that cannot be saved is told and
    // changes nothing else.
    try {
        WriteFileAtomically(BatchReportFileOf(Plan), report.str());
    } catch (const EVesquinError& error) {
        Err << error.Message() << std::endl;
    }

    for (size_t i : merge.Missing) {
        const std::optional<TRunRecord> record = ReadRunRecord(Plan, Plan.Inputs[i]);
        // A failed run's own error says more than "no result file", so it goes first; otherwise
        // the reason for the refusal is given.
        Err << "Missing from the merge: " << Plan.Inputs[i].Path << " ("
            << (record && record->State == "failed" ? record->Error : why[i]) << ")" << std::endl;
    }
    if (!merge.Error.empty()) Err << "Merge failed: " << merge.Error << std::endl;
    return merge;
}
