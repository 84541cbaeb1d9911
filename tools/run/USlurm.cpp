/*
 * Runs a batch as a Slurm array job plus a job that merges its results. SubmitSlurmBatch picks the
 * inputs still to do, writes a numbered submission file and two job scripts, and hands them to
 * sbatch. Each array task comes back through RunBatchTask, which finds its share of the inputs
 * from that file and its array index, and the merge job comes back through RunBatchMerge. The
 * processes share nothing but files in the batch folder: the plan, the submission and one run
 * record per input. FollowSlurmBatch watches those records and the queue until both jobs are gone.
 */
#include "tools/run/USlurm.h"

#include "core/UError.h"
#include "core/UFileUtils.h"
#include "core/UNumberText.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <ostream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

// Started false means that the command never ran; Exit is then -1, and Err holds the reason if the
// spawn itself failed. Callers check Started and Exit together.
struct TCommandResult {
    bool Started = false;
    int Exit = -1;
    std::string Out;
    std::string Err;
};

// Runs a Slurm command (found in PATH) and collects what it writes.
TCommandResult RunCommand(const std::vector<std::string>& Args) {
    TCommandResult result;
    int out[2], err[2];
    // Close-on-exec keeps the pipe ends out of the child, which gets only the copies made by dup2
    // below, as these lose the flag. A stray copy of a write end would keep the reads from ever
    // seeing the end of the output.
    if (pipe2(out, O_CLOEXEC) != 0) return result;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // argv needs writable strings, so the arguments are copied. The copies must not change or move
    // once their pointers are taken.
    std::vector<std::string> args = Args;
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends have to go before it reads: while one is open, the pipe never
    // reports its end and the loop below would not finish.
    close(out[1]);
    close(err[1]);
    // posix_spawnp returns the error number itself and does not use errno.
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        result.Err = Args[0] + ": " + std::strerror(spawned);
        return result;
    }
    result.Started = true;
    // Both pipes are watched together. Reading one to its end first could hang: a child that fills
    // the other pipe waits for a reader, while the parent waits for the child.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* texts[2] = {&result.Out, &result.Err};
    int open = 2;
    while (open > 0) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed write end may be reported as POLLHUP without POLLIN. It must lead to a read
            // as well, which returns what is left and then 0.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                texts[i]->append(buffer, static_cast<size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll() passes over negative descriptors, so the finished pipe drops out while
                // the other is still read.
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal is given the exit status a shell would show: signal 9 becomes 137.
    result.Exit = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

// Skips empty lines, so "\nerror: no queue\n" gives "error: no queue". Text without any other line
// gives an empty string.
std::string FirstLine(const std::string& Text) {
    std::istringstream lines(Text);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty()) return line;
    return {};
}

// Prefers what the command wrote to standard error and falls back on its output. If neither says
// anything, the message ends after "failed".
std::string CommandFailure(const std::string& Command, const TCommandResult& Result) {
    const std::string said = FirstLine(Result.Err.empty() ? Result.Out : Result.Err);
    return Command + " failed" + (said.empty() ? std::string() : ": " + said);
}

// The jobs of this user that the queue still holds.
bool QueuedJobs(std::vector<TSlurmJob>& Jobs, std::string* Failure) {
    // Asks for id, state and reason in the order ParseJobLines reads them, without a header line.
    // Tasks that still wait may share one line with an id such as "1234_[5-11%4]".
    const TCommandResult listed = RunCommand({"squeue", "-h", "--me", "-o", "%i|%T|%r"});
    if (!listed.Started || listed.Exit != 0) {
        if (Failure) *Failure = CommandFailure("squeue", listed);
        return false;
    }
    Jobs = ParseJobLines(listed.Out);
    return true;
}

// The array task of a job's element, "1234_5" -> ("1234", 5); -1 for none.
std::pair<std::string, long> SplitTaskId(const std::string& Id) {
    const size_t underscore = Id.find('_');
    if (underscore == std::string::npos) return {Id, -1};
    char* end = nullptr;
    // Digits must follow the underscore up to the end. "1234_[5-11]" is therefore no single task
    // and comes back whole with -1.
    const long task = std::strtol(Id.c_str() + underscore + 1, &end, 10);
    if (end == Id.c_str() + underscore + 1 || *end != '\0') return {Id, -1};
    return {Id.substr(0, underscore), task};
}

// Whether "[5-11%4]" or "[1,3,7-9]" holds Task.
bool RangeHolds(const std::string& Range, long Task) {
    // Brackets and the limit after the percent sign are cut off first, so "[5-11%4]" becomes
    // "5-11", which holds 7 but not 12. In "1,3,7-9" each part is tried in turn, a single number
    // being a range from itself to itself.
    std::string inner = Range;
    if (!inner.empty() && inner.front() == '[') inner.erase(0, 1);
    if (!inner.empty() && inner.back() == ']') inner.pop_back();
    const size_t percent = inner.find('%');
    if (percent != std::string::npos) inner.erase(percent);
    std::istringstream parts(inner);
    for (std::string part; std::getline(parts, part, ',');) {
        const size_t dash = part.find('-');
        char* end = nullptr;
        const long first = std::strtol(part.c_str(), &end, 10);
        if (end == part.c_str()) continue;
        const long last =
            dash == std::string::npos ? first : std::strtol(part.c_str() + dash + 1, nullptr, 10);
        if (Task >= first && Task <= last) return true;
    }
    return false;
}

// Finds a task by its own line or by the line of waiting tasks that covers it: "1234_5" matches
// "1234_5" and also "1234_[3-9]". An id without a task number matches only exactly. The pointer
// leads into Jobs and is good only while that list is unchanged.
const TSlurmJob* FindJob(const std::vector<TSlurmJob>& Jobs, const std::string& Id) {
    const auto [job, task] = SplitTaskId(Id);
    for (const TSlurmJob& entry : Jobs) {
        if (entry.Id == Id) return &entry;
        if (task < 0) continue;
        const std::string prefix = job + "_";
        if (entry.Id.rfind(prefix + "[", 0) == 0 &&
            RangeHolds(entry.Id.substr(prefix.size()), task))
            return &entry;
    }
    return nullptr;
}

// True while the job itself or one of its tasks is listed in a state that is not final. The
// underscore in the prefix keeps job 123 from matching "1234_1".
bool JobHasElementsUnderWay(const std::vector<TSlurmJob>& Jobs, const std::string& Job) {
    for (const TSlurmJob& entry : Jobs)
        if ((entry.Id == Job || entry.Id.rfind(Job + "_", 0) == 0) && !FinalJobState(entry.State))
            return true;
    return false;
}

std::string SlurmFolderOf(const TBatchPlan& Plan) {
    return Plan.Folder + "/slurm";
}

// The lines that both job scripts share. An option left empty is not written, so the cluster's
// default applies. sbatch stops looking for such lines at the first command, so they must stay
// above the exec line.
std::string Directives(const TSlurmOptions& Options, const std::string& JobName) {
    std::string text = "#SBATCH --job-name=" + JobName + "\n";
    if (!Options.Partition.empty()) text += "#SBATCH --partition=" + Options.Partition + "\n";
    if (!Options.Account.empty()) text += "#SBATCH --account=" + Options.Account + "\n";
    if (!Options.Time.empty()) text += "#SBATCH --time=" + Options.Time + "\n";
    return text;
}

std::string Environment(const char* Name) {
    const char* value = std::getenv(Name);
    return value ? value : "";
}

void WaitBriefly(int Milliseconds) {
    // The nanoseconds field must stay below one second: 1500 ms becomes 1 s and 500,000,000 ns.
    const timespec pause{Milliseconds / 1000, (Milliseconds % 1000) * 1'000'000L};
    nanosleep(&pause, nullptr);
}

// The records of a submission's inputs, counted for the progress line.
TBatchProgress SubmissionProgress(const TBatchPlan& Plan, const TSlurmSubmission& Submission,
                                  int64_t& BytesDone) {
    // The submission names its inputs by folder and the plan holds them by position, so this map
    // joins the two. A folder that the plan does not have is passed over but still counts in
    // Total.
    std::map<std::string, size_t> byFolder;
    for (size_t i = 0; i < Plan.Inputs.size(); ++i) byFolder[Plan.Inputs[i].Folder] = i;
    TBatchProgress progress;
    progress.Total = Submission.Folders.size();
    BytesDone = 0;
    for (const std::string& folder : Submission.Folders) {
        const auto it = byFolder.find(folder);
        if (it == byFolder.end()) continue;
        const std::optional<TRunRecord> record = ReadRunRecord(Plan, Plan.Inputs[it->second]);
        // Inputs without a record, and those still queued, show only in Total.
        if (!record) continue;
        if (record->State == "done") {
            ++progress.Done;
            BytesDone += record->Bytes;
        } else if (record->State == "failed") {
            ++progress.Failed;
        } else if (record->State == "running") {
            ++progress.Running;
        }
    }
    return progress;
}

// Waits for both jobs of a submission, polling the queue and the run records about once a second,
// then settles what the tasks left behind and merges. Order matters: records are corrected only
// after both jobs have left the queue, since until then a "running" record may be true, and the
// merge comes last so that it follows the corrections.
int FollowSlurmBatch(const TBatchPlan& Plan, const TSlurmSubmission& Submission, std::ostream& Out,
                     std::ostream& Err) {
    const bool terminal = isatty(STDERR_FILENO);
    const auto start = std::chrono::steady_clock::now();
    std::string shown;
    int failures = 0;
    for (;;) {
        std::vector<TSlurmJob> jobs;
        std::string failure;
        // Only failures in a row count: 30 of them, about half a minute of pauses plus the time
        // squeue takes, end the wait with 1. One good answer starts the count again.
        if (!QueuedJobs(jobs, &failure)) {
            // The controller may be busy for a moment; a lasting failure ends the wait.
            if (++failures >= 30) {
                Err << failure << std::endl;
                return 1;
            }
        } else {
            failures = 0;
        }
        int64_t bytes = 0;
        TBatchProgress progress = SubmissionProgress(Plan, Submission, bytes);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (bytes > 0 && elapsed > 0) {
            progress.EventsPerSecond = static_cast<double>(bytes) / 12.0 / elapsed;
            const size_t left = progress.Total - progress.Done - progress.Failed;
            // The average time per finished input times the inputs left: 4 done after 60 s with 6
            // left gives 90 s. Failed inputs are not counted as left, and without a finished one
            // there is nothing to divide by.
            if (progress.Done > 0)
                progress.SecondsLeft =
                    elapsed / static_cast<double>(progress.Done) * static_cast<double>(left);
        }
        // After a failed query the job list is empty, which would look as if both jobs had ended.
        // They are taken as still under way until the queue answers.
        const bool arrayUnderWay =
            failures > 0 || JobHasElementsUnderWay(jobs, Submission.ArrayJob);
        const bool mergeUnderWay =
            failures > 0 || JobHasElementsUnderWay(jobs, Submission.MergeJob);
        const std::string text = "Slurm: " + ProgressText(progress) +
                                 (!arrayUnderWay && mergeUnderWay ? "; merging" : "");
        // A terminal has its one line rewritten. A log file gets a new line instead, and only when
        // the text has changed, so that a long wait does not fill it.
        if (terminal && text != shown) Err << "\r\033[K" << text << std::flush;
        if (!terminal && text != shown) Err << text << std::endl;
        shown = text;
        if (!arrayUnderWay && !mergeUnderWay) break;
        WaitBriefly(1000);
    }
    if (terminal) Err << "\r\033[K" << std::flush;

    // Tasks that ended without a record of their end: what accounting says of them, if the
    // cluster keeps it.
    std::vector<TSlurmJob> accounted;
    // Asks for one line per task, without its steps, in the bar-separated form that ParseJobLines
    // reads. The exit code lands in Reason, which is not used here.
    const TCommandResult sacct = RunCommand(
        {"sacct", "-n", "-X", "-P", "-j", Submission.ArrayJob, "-o", "JobID,State,ExitCode"});
    // If sacct fails the list stays empty, and the messages below simply lack the Slurm state.
    if (sacct.Started && sacct.Exit == 0) accounted = ParseJobLines(sacct.Out);
    std::map<std::string, size_t> byFolder;
    for (size_t i = 0; i < Plan.Inputs.size(); ++i) byFolder[Plan.Inputs[i].Folder] = i;
    int failed = 0;
    for (const std::string& folder : Submission.Folders) {
        const auto it = byFolder.find(folder);
        if (it == byFolder.end()) continue;
        const TBatchInput& input = Plan.Inputs[it->second];
        std::optional<TRunRecord> record = ReadRunRecord(Plan, input);
        if (record && record->State == "done") continue;
        // Counts whatever is not done, including inputs without a record, and so decides the exit
        // status even when a merged file was written.
        ++failed;
        // Both jobs have left the queue, so a record still "queued" or "running" was never
        // finished by its task, for example because it ran out of time. The stored record is
        // corrected as well, not only the message.
        if (record && (record->State == "running" || record->State == "queued")) {
            const std::string state = JobState(accounted, record->Task);
            record->State = "failed";
            record->Error = "the array task ended without finishing this input" +
                            (state.empty() ? std::string() : " (Slurm: " + state + ")");
            WriteRunRecord(Plan, *record);
        }
        const std::string task = record ? record->Task : std::string();
        Err << "Failed: " << input.Path << ": " << (record ? record->Error : "no record of its run")
            << "\n  task " << task << ", its messages: " << TaskErrorFileOf(Plan, task)
            << "\n  the run's messages: " << RunErrorFileOf(Plan, input) << std::endl;
    }
    // The merge job ran only if every task ended well; otherwise the others are merged here and
    // what is missing is named.
    const TBatchMerge merge = MergeBatch(Plan, Err);
    if (!merge.File.empty())
        Out << merge.File << ": " << merge.Merged.size() << " of " << Plan.Inputs.size()
            << " inputs merged" << std::endl;
    Out << "Batch report: " << BatchReportFileOf(Plan) << std::endl;
    // 0 needs both a complete merge and no failed input in this submission.
    return merge.Complete() && failed == 0 ? 0 : 1;
}

// Numbers start at 1 and the first one without a file is taken, so the file of an earlier
// submission is not overwritten, even if its sbatch call failed.
int NextSubmissionNumber(const TBatchPlan& Plan) {
    int number = 1;
    while (FileExists(SubmissionFileOf(Plan, number))) ++number;
    return number;
}

// The largest array index the cluster takes (MaxArraySize - 1), or 0 when it does not say.
long LargestArrayIndex() {
    const TCommandResult config = RunCommand({"scontrol", "show", "config"});
    if (!config.Started || config.Exit != 0) return 0;
    std::istringstream lines(config.Out);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("MaxArraySize", 0) != 0) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) return 0;
        // The setting is one more than the largest index: "MaxArraySize = 1001" gives 1000. With 0
        // the caller applies no limit.
        return std::strtol(line.c_str() + equals + 1, nullptr, 10) - 1;
    }
    return 0;
}

} // namespace

std::string SubmissionFileOf(const TBatchPlan& Plan, int Number) {
    return BatchStateFolder(Plan.Folder) + "/submission-" + std::to_string(Number) + ".txt";
}

void WriteSubmission(const TBatchPlan& Plan, const TSlurmSubmission& S) {
    // One key and value per line with a tab between, and one "input" line per folder. The order of
    // these lines is part of the data: TaskInputs cuts the list into tasks by position.
    std::string text = "number\t" + std::to_string(S.Number) + "\nfiles_per_task\t" +
                       std::to_string(S.FilesPerTask) + "\narray_job\t" + S.ArrayJob +
                       "\nmerge_job\t" + S.MergeJob + "\n";
    for (const std::string& folder : S.Folders) text += "input\t" + folder + "\n";
    WriteFileAtomically(SubmissionFileOf(Plan, S.Number), text);
}

TSlurmSubmission ReadSubmission(const TBatchPlan& Plan, int Number) {
    const std::string file = SubmissionFileOf(Plan, Number);
    TSlurmSubmission s;
    std::istringstream lines(ReadFileText(file));
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        // Lines without a tab and unknown keys are passed over. The value runs to the end of the
        // line, so a tab inside it is kept.
        if (tab == std::string::npos) continue;
        const std::string key = line.substr(0, tab), value = line.substr(tab + 1);
        if (key == "number")
            s.Number = StrToInt(value);
        else if (key == "files_per_task")
            s.FilesPerTask = static_cast<unsigned>(StrToInt(value));
        else if (key == "array_job")
            s.ArrayJob = value;
        else if (key == "merge_job")
            s.MergeJob = value;
        else if (key == "input")
            s.Folders.push_back(value);
    }
    // FilesPerTask must not be 0, as ArrayTasks divides by it. Empty job ids are accepted, because
    // a task may start before the second write has put them in.
    if (s.Number != Number || s.FilesPerTask == 0 || s.Folders.empty())
        throw EVesquinError("Slurm submission " + file + " is incomplete");
    return s;
}

// Rounds up so that a last, smaller share gets a task too: 10 inputs at 4 a task give (10 + 3) / 4
// = 3 tasks.
size_t ArrayTasks(const TSlurmSubmission& S) {
    return (S.Folders.size() + S.FilesPerTask - 1) / S.FilesPerTask;
}

// Gives the plan positions of one task's inputs. With 10 folders at 4 a task, task 2 starts at 8
// and gets the folders 8 and 9; a task past the end gets none. The shares follow the submission's
// own list, so they stay the same if the plan's order changes. Folders not in the plan are left
// out without moving the others.
std::vector<size_t> TaskInputs(const TBatchPlan& Plan, const TSlurmSubmission& S, size_t Task) {
    std::map<std::string, size_t> byFolder;
    for (size_t i = 0; i < Plan.Inputs.size(); ++i) byFolder[Plan.Inputs[i].Folder] = i;
    std::vector<size_t> inputs;
    const size_t first = Task * S.FilesPerTask;
    for (size_t k = first; k < std::min(S.Folders.size(), first + S.FilesPerTask); ++k) {
        const auto it = byFolder.find(S.Folders[k]);
        if (it != byFolder.end()) inputs.push_back(it->second);
    }
    return inputs;
}

// Words made only of harmless characters stay as they are; others, and the empty word, go into
// single quotes. A single quote cannot stand inside them, so it closes the quotes, adds an escaped
// quote and opens them again: it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& Word) {
    if (!Word.empty() &&
        Word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                               "0123456789_-./=:,+@%") == std::string::npos)
        return Word;
    std::string quoted = "'";
    for (char c : Word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string ArrayJobScript(const TBatchPlan& Plan, const TSlurmOptions& Options,
                           const TSlurmSubmission& Submission, const std::string& JobName) {
    // Must be at least 1: the last index is tasks - 1, which would wrap round to a huge number for
    // an empty submission. SubmitSlurmBatch returns earlier when nothing is pending.
    const size_t tasks = ArrayTasks(Submission);
    // Kept between 1 and the number of tasks: 3 tasks with a limit of 100 give "--array=0-2%3".
    const unsigned throttle =
        static_cast<unsigned>(std::min<size_t>(tasks, std::max(1u, Options.MaxRunning)));
    // Slurm puts the array job's id for %A and the task's index for %a, so each task writes files
    // of its own.
    const std::string logs = SlurmFolderOf(Plan) + "/task-%A_%a";
    std::string text = "#!/bin/sh\n"
                       "# Vesquin batch " +
                       Plan.Folder + ", submission " + std::to_string(Submission.Number) + ": " +
                       std::to_string(Submission.Folders.size()) + " inputs, " +
                       std::to_string(Submission.FilesPerTask) + " a task.\n";
    text += Directives(Options, JobName);
    text +=
        "#SBATCH --array=0-" + std::to_string(tasks - 1) + "%" + std::to_string(throttle) + "\n";
    text += "#SBATCH --ntasks=1\n";
    text += "#SBATCH --cpus-per-task=" + std::to_string(std::max(1u, Options.CpusPerTask)) + "\n";
    if (!Options.Memory.empty()) text += "#SBATCH --mem=" + Options.Memory + "\n";
    text += "#SBATCH --output=" + logs + ".out\n";
    text += "#SBATCH --error=" + logs + ".err\n";
    // exec puts the program in the shell's place, so signals sent to that process and the exit
    // status pass between Slurm and the program directly. The two words after --batch-task are
    // what ParseRunOptions expects.
    text += "exec " + ShellQuoted(Plan.Program) + " --batch-task " + ShellQuoted(Plan.Folder) +
            " " + std::to_string(Submission.Number) + "\n";
    return text;
}

std::string MergeJobScript(const TBatchPlan& Plan, const TSlurmOptions& Options,
                           const std::string& JobName) {
    const std::string logs = SlurmFolderOf(Plan) + "/merge-%j";
    std::string text = "#!/bin/sh\n# Vesquin batch " + Plan.Folder + ": the merge.\n";
    // Partition, account and time are the same as for the array job. Memory and processors are not
    // passed on, as these are meant for the tasks.
    text += Directives(Options, JobName + "-merge");
    text += "#SBATCH --ntasks=1\n#SBATCH --cpus-per-task=1\n";
    text += "#SBATCH --output=" + logs + ".out\n";
    text += "#SBATCH --error=" + logs + ".err\n";
    text +=
        "exec " + ShellQuoted(Plan.Program) + " --batch-merge " + ShellQuoted(Plan.Folder) + "\n";
    return text;
}

// With --parsable, sbatch prints "1234" or, with a cluster name, "1234;name"; both give "1234".
// Anything that is not all digits gives an empty string, which SubmitSlurmBatch takes as a failed
// submission.
std::string ParseSbatchJobId(const std::string& Output) {
    std::string line = FirstLine(Output);
    const size_t semicolon = line.find(';');
    if (semicolon != std::string::npos) line.erase(semicolon);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.empty() || line.find_first_not_of("0123456789") != std::string::npos) return {};
    return line;
}

// Reads the lines of squeue and sacct alike: id, state and an optional third field, with bars
// between. "1234_5|CANCELLED by 0|0:0" gives the id "1234_5", the state "CANCELLED" and the reason
// "0:0". Lines without a bar, an id or a state are dropped.
std::vector<TSlurmJob> ParseJobLines(const std::string& Output) {
    std::vector<TSlurmJob> jobs;
    std::istringstream lines(Output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t bar = line.find('|');
        if (bar == std::string::npos) continue;
        const size_t second = line.find('|', bar + 1);
        TSlurmJob job;
        job.Id = line.substr(0, bar);
        job.State = line.substr(bar + 1,
                                second == std::string::npos ? std::string::npos : second - bar - 1);
        if (second != std::string::npos) job.Reason = line.substr(second + 1);
        const size_t blank = job.State.find(' ');
        if (blank != std::string::npos) job.State.erase(blank); // "CANCELLED by 0"
        if (!job.Id.empty() && !job.State.empty()) jobs.push_back(job);
    }
    return jobs;
}

// A state not listed here counts as not final, such as PENDING, RUNNING or COMPLETING. An unknown
// state therefore makes callers wait and not submit an input twice.
bool FinalJobState(const std::string& State) {
    static const char* const finals[] = {"COMPLETED",     "FAILED",    "CANCELLED",   "TIMEOUT",
                                         "OUT_OF_MEMORY", "NODE_FAIL", "BOOT_FAIL",   "DEADLINE",
                                         "PREEMPTED",     "REVOKED",   "SPECIAL_EXIT"};
    return std::find(std::begin(finals), std::end(finals), State) != std::end(finals);
}

// A job that is not in the list counts as ended, so the list must come from a query that
// succeeded.
bool JobUnderWay(const std::vector<TSlurmJob>& Jobs, const std::string& Id) {
    const TSlurmJob* job = FindJob(Jobs, Id);
    return job && !FinalJobState(job->State);
}

// Empty when the list does not hold the job.
std::string JobState(const std::vector<TSlurmJob>& Jobs, const std::string& Id) {
    const TSlurmJob* job = FindJob(Jobs, Id);
    return job ? job->State : std::string();
}

// Submits the pending inputs of a batch. The steps depend on each other: the submission file and
// the scripts must be there before sbatch is called, the array job's id is needed for the records
// and for the merge job's dependency, and the file is written again once both ids are known.
int SubmitSlurmBatch(const TBatchPlan& Plan, const std::string& ScriptText,
                     const TSlurmOptions& Options, bool RetryFailed, std::ostream& Out,
                     std::ostream& Err) {
    std::vector<TSlurmJob> queued;
    std::string failure;
    // Without the queue, a record left by a dead job cannot be told from one that is still
    // waiting, and inputs might be submitted twice. A failed query therefore ends the submission.
    if (!QueuedJobs(queued, &failure)) throw EVesquinError(failure);
    const TBatchSelection selection =
        SelectPendingInputs(Plan, ScriptText, RetryFailed, [&](const TRunRecord& Record) {
            return !Record.Task.empty() && JobUnderWay(queued, Record.Task);
        });
    if (selection.Done > 0)
        Out << selection.Done << " of " << Plan.Inputs.size()
            << " inputs have their result file already" << std::endl;
    if (selection.Running > 0)
        Out << selection.Running << " inputs are still queued or running in earlier jobs"
            << std::endl;
    // Inputs still held by earlier jobs are left to these jobs, and nothing is merged here. If
    // there are none, the merge is done at once in this process, so a rerun with nothing to do
    // still gives the merged file.
    if (selection.Pending.empty()) {
        if (selection.Running > 0) return 0;
        Out << "Nothing to submit" << std::endl;
        const TBatchMerge merge = MergeBatch(Plan, Err);
        if (!merge.File.empty())
            Out << merge.File << ": " << merge.Merged.size() << " of " << Plan.Inputs.size()
                << " inputs merged" << std::endl;
        return merge.Complete() ? 0 : 1;
    }

    TSlurmSubmission submission;
    submission.Number = NextSubmissionNumber(Plan);
    submission.FilesPerTask = std::max(1u, Options.FilesPerTask);
    for (size_t index : selection.Pending) submission.Folders.push_back(Plan.Inputs[index].Folder);
    const long largest = LargestArrayIndex();
    // Indices start at 0, so a largest index of 1000 allows 1001 tasks.
    if (largest > 0 && ArrayTasks(submission) > static_cast<size_t>(largest) + 1) {
        // More tasks than the cluster takes in one array: more inputs a task.
        const size_t most = static_cast<size_t>(largest) + 1;
        // Rounds up to the smallest share that fits: 5000 inputs with room for 1001 tasks give
        // (5000 + 1000) / 1001 = 5 inputs a task, hence 1000 tasks.
        submission.FilesPerTask =
            static_cast<unsigned>((submission.Folders.size() + most - 1) / most);
        Err << "The cluster takes at most " << most << " array tasks: " << submission.FilesPerTask
            << " inputs a task" << std::endl;
    }
    // Written before sbatch is called, because a task may start at once and reads this file first.
    // The job ids are still empty in it.
    WriteSubmission(Plan, submission);

    const std::string jobName = "vesquin-" + ChangeFileExt(ExtractFileName(Plan.ScriptFile), "");
    // Slurm does not create the folder of its output files, so it must be there before a task
    // starts.
    ForceDirectories(SlurmFolderOf(Plan));
    const std::string arrayScript =
        SlurmFolderOf(Plan) + "/array-" + std::to_string(submission.Number) + ".sh";
    const std::string mergeScript =
        SlurmFolderOf(Plan) + "/merge-" + std::to_string(submission.Number) + ".sh";
    WriteFileAtomically(arrayScript, ArrayJobScript(Plan, Options, submission, jobName), 0755);
    WriteFileAtomically(mergeScript, MergeJobScript(Plan, Options, jobName), 0755);

    const TCommandResult array = RunCommand({"sbatch", "--parsable", arrayScript});
    submission.ArrayJob = ParseSbatchJobId(array.Out);
    if (!array.Started || array.Exit != 0 || submission.ArrayJob.empty())
        throw EVesquinError(CommandFailure("sbatch " + arrayScript, array));
    // These records can be written only now, since each holds the id of its array task, such as
    // "1234_2". A later submission looks that id up in the queue to see whether the input is still
    // under way.
    for (size_t task = 0; task < ArrayTasks(submission); ++task)
        for (size_t index : TaskInputs(Plan, submission, task)) {
            TRunRecord record;
            record.Input = Plan.Inputs[index].Path;
            record.Folder = Plan.Inputs[index].Folder;
            record.State = "queued";
            record.Task = submission.ArrayJob + "_" + std::to_string(task);
            WriteRunRecord(Plan, record);
        }
    // afterok starts the merge only when all tasks ended with 0, which is why RunBatchTask returns
    // 1 after a failed input. Without --kill-on-invalid-dep a merge whose condition can no longer
    // be met could stay in the queue, and FollowSlurmBatch would keep waiting for it.
    const TCommandResult merge =
        RunCommand({"sbatch", "--parsable", "--dependency=afterok:" + submission.ArrayJob,
                    "--kill-on-invalid-dep=yes", mergeScript});
    submission.MergeJob = ParseSbatchJobId(merge.Out);
    // Comes before the check, so that the array job's id is stored even when the merge job was
    // refused.
    WriteSubmission(Plan, submission);
    if (!merge.Started || merge.Exit != 0 || submission.MergeJob.empty())
        throw EVesquinError(CommandFailure("sbatch " + mergeScript, merge) + " (array job " +
                            submission.ArrayJob + " was submitted)");
    Out << "Submitted array job " << submission.ArrayJob << " (" << ArrayTasks(submission)
        << " tasks for " << submission.Folders.size() << " inputs) and merge job "
        << submission.MergeJob << "; batch folder " << Plan.Folder << std::endl;
    // Without --wait, 0 says only that both jobs were accepted, not that the runs went well.
    if (!Options.Wait) return 0;
    return FollowSlurmBatch(Plan, submission, Out, Err);
}

// The body of one array task: runs its share of the inputs one after another and goes on after a
// failed one, so that a bad input does not cost the others their run. Slurm tells through the
// environment which task this is.
int RunBatchTask(const std::string& BatchFolder, int Number, std::ostream& Out, std::ostream& Err) {
    CatchBatchStopSignals();
    const TBatchPlan plan = ReadBatchPlan(BatchFolder);
    const TSlurmSubmission submission = ReadSubmission(plan, Number);
    const std::string taskText = Environment("SLURM_ARRAY_TASK_ID");
    const std::string job = Environment("SLURM_ARRAY_JOB_ID");
    if (taskText.empty()) throw EVesquinError("--batch-task runs inside a Slurm array task only");
    const size_t task = static_cast<size_t>(StrToInt(taskText));
    // The same form as the id that SubmitSlurmBatch stores in the queued records, so that the
    // record can still be matched with the queue.
    const std::string taskId = job + "_" + taskText;
    const std::string cpus = Environment("SLURM_CPUS_PER_TASK");
    // 0 when Slurm sets no number of processors, otherwise at least 1.
    const unsigned threads = cpus.empty() ? 0 : static_cast<unsigned>(std::max(1, StrToInt(cpus)));
    int failed = 0;
    for (size_t index : TaskInputs(plan, submission, task)) {
        // Looked at before each input, so that no new run starts once a stop was asked for.
        if (BatchStopRequested()) break;
        const TStartedRun run = StartInputRun(plan, index, threads, taskId);
        int status = 0;
        // A stop signal interrupts the wait, but the run must still be waited for, since
        // FinishInputRun needs its exit status.
        while (waitpid(run.Pid, &status, 0) < 0 && errno == EINTR) {
        }
        const TRunRecord record = FinishInputRun(plan, run, status, BatchStopRequested(), taskId);
        if (record.State == "done") {
            Out << record.Input << ": done in " << FloatToStrFixed(record.Seconds, 15, 2)
                << " s on " << record.Threads << (record.Threads == 1 ? " thread" : " threads")
                << std::endl;
        } else {
            ++failed;
            Err << record.Input << ": failed: " << record.Error
                << "\n  its messages: " << record.ErrorFile << std::endl;
        }
    }
    // A stop counts as failure even if the runs so far were done, because inputs may be left over.
    // The 1 keeps the merge job from starting.
    return failed > 0 || BatchStopRequested() ? 1 : 0;
}

// The body of the merge job. It needs only the folder, as the plan is read from there, and returns
// 1 when the merge is not complete, which Slurm then shows as a failed job.
int RunBatchMerge(const std::string& BatchFolder, std::ostream& Out, std::ostream& Err) {
    const TBatchPlan plan = ReadBatchPlan(BatchFolder);
    const TBatchMerge merge = MergeBatch(plan, Err);
    if (!merge.File.empty())
        Out << merge.File << ": " << merge.Merged.size() << " of " << plan.Inputs.size()
            << " inputs merged" << std::endl;
    return merge.Complete() ? 0 : 1;
}
