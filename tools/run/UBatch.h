#pragma once
// A batch: one script run once per input file, each run in a process of its own with its own
// results folder as working folder, writing its result file there; then every result file
// summed into one. The runs go to a pool of local processes or to Slurm (USlurm.h); both share
// what is here: the plan of the batch, the record of each run, the choice of what still has to
// run (a valid result file for the same script and the same input bytes is not made again),
// running one input, and the merge with its report.
//
// The batch folder holds one results folder per input, named after it, the merged file, the
// report "batch-report.txt", and the state folder ".vesquin-batch" (the plan, the copy of the
// script every run uses, the records of the runs). Plain C++: no windows, no script engine.

#include "backend/UResultFile.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// One input file and the name of its results folder inside the batch folder.
struct TBatchInput {
    std::string Path; // absolute
    std::string Folder;
    bool operator==(const TBatchInput&) const = default;
};

// The inputs the arguments name, in the order given: a name of an existing file as it is, a
// name with wildcards (* ? [) that names no file is expanded (sorted), a list file
// (--inputs-from) gives one name a line (blank lines and lines starting with # skipped), each
// taken as an argument. Relative names are taken from the working folder. A name given twice
// is run once (and noted on Err). Fails with an EVesquinError for a pattern that matches
// nothing, a file that does not exist, or no input at all.
std::vector<std::string> ExpandBatchInputs(const std::vector<std::string>& Arguments,
                                           const std::vector<std::string>& ListFiles,
                                           std::ostream& Err);

// Results folder names: the input's name without extension; inputs whose names would share one
// take their parent folder's name in front ("day2_run_0001"). Fails with an EVesquinError
// naming both when that still does not tell them apart.
std::vector<TBatchInput> NameResultFolders(const std::vector<std::string>& Inputs);

struct TBatchPlan {
    std::string Folder;               // the batch folder, absolute
    std::string Program;              // vesquin-run, absolute, which the runs start
    std::string Home;                 // the program folder the runs get (--home), or empty
    std::string ScriptFile;           // the copy of the script that every run runs
    std::string MergedFile;           // absolute
    bool AllowSameIdentifier = false; // as vesquin-merge's option
    bool Strict = false;              // every run with --strict
    std::vector<TBatchInput> Inputs;
    bool operator==(const TBatchPlan&) const = default;
};

std::string BatchStateFolder(const std::string& BatchFolder);
std::string ResultsFolderOf(const TBatchPlan& Plan, const TBatchInput& Input);
std::string ResultFileOf(const TBatchPlan& Plan, const TBatchInput& Input);
// Where the runs' standard output and error go, in the results folder.
std::string RunOutputFileOf(const TBatchPlan& Plan, const TBatchInput& Input);
std::string RunErrorFileOf(const TBatchPlan& Plan, const TBatchInput& Input);
// The merged file named partial, for a merge that misses inputs: "merged.partial.nxs".
std::string PartialFileOf(const std::string& MergedFile);

// Written to the state folder; read back by array tasks and the merge job.
void WriteBatchPlan(const TBatchPlan& Plan);
TBatchPlan ReadBatchPlan(const std::string& BatchFolder);

// What became of one input's run.
struct TRunRecord {
    std::string Input;
    std::string Folder;
    std::string State; // "queued" (Slurm), "running", "done" or "failed"
    std::string Task;  // the Slurm job and array task ("1234_5"), or empty for a local run
    int Exit = -1;     // exit status, 128 + signal when a signal ended it
    double Seconds = 0;
    int64_t Bytes = 0;     // of event files loaded
    unsigned Threads = 0;  // the most threads a load of the run sorted on
    std::string Error;     // the run's error, for a failed one
    std::string ErrorFile; // the run's standard error
    bool operator==(const TRunRecord&) const = default;
};

void WriteRunRecord(const TBatchPlan& Plan, const TRunRecord& Record);
std::optional<TRunRecord> ReadRunRecord(const TBatchPlan& Plan, const TBatchInput& Input);

// Reads ResultFile and checks that every load in it ran ScriptText; nullopt (Why saying what is
// wrong) for a file that cannot be read or was made by another script.
std::optional<TResultFile> ReadResultOfScript(const std::string& ResultFile,
                                              const std::string& ScriptText, std::string* Why);
// Whether ResultFile is a readable result file of a run of ScriptText on this very input: one
// of its loads read bytes with the input's SHA-256 now, and every load ran that script text.
// Why (when given) says what is not so.
bool ResultFitsInput(const std::string& ResultFile, const std::string& ScriptText,
                     const std::string& InputPath, std::string* Why = nullptr);

// Which inputs still have to run: those without a fitting result file; with RetryFailed only
// those whose last run failed or ended without a record of its end. Skipped (when given) counts
// the inputs whose result file fits. StillRunning (when given) says whether a run recorded as
// running is still under way (a Slurm task in the queue); such inputs are not run again.
struct TBatchSelection {
    std::vector<size_t> Pending; // indices into Plan.Inputs
    size_t Done = 0;             // fitting result files
    size_t Running = 0;          // still under way elsewhere
};
TBatchSelection
SelectPendingInputs(const TBatchPlan& Plan, const std::string& ScriptText, bool RetryFailed,
                    const std::function<bool(const TRunRecord&)>& StillRunning = {});

// A run of one input, started as a process of its own: `vesquin-run --threads N --input FILE
// --save-results RESULT SCRIPT` in the results folder, standard output and error into files
// there. Threads 0 leaves the load to the processors the process may use.
struct TStartedRun {
    pid_t Pid = -1;
    size_t Index = 0;
    std::chrono::steady_clock::time_point Start;
};
TStartedRun StartInputRun(const TBatchPlan& Plan, size_t Index, unsigned Threads,
                          const std::string& Task);
// The record of a run that ended with WaitStatus (as waitpid gives it): done when it exited 0
// with its result file; else failed, its result file removed (a run that failed half-way
// leaves nothing to be merged by mistake) and its error taken from its standard error. Stopped
// marks a run ended by the batch's stop: failed, whatever it exited with. Writes the record.
TRunRecord FinishInputRun(const TBatchPlan& Plan, const TStartedRun& Run, int WaitStatus,
                          bool Stopped, const std::string& Task);

// Runs the inputs Pending on Processes processes at once (each load on one thread), showing
// the progress on Err (one line rewritten when Err is a terminal, a line per run ended
// otherwise). A stop signal lets the runs under way end (they get it too), starts no more, and
// counts them failed. Returns the records of the runs.
std::vector<TRunRecord> RunLocalBatch(const TBatchPlan& Plan, const std::vector<size_t>& Pending,
                                      unsigned Processes, std::ostream& Err);

// The progress line: "12 of 60 done, 1 failed, 15 running; 2.1e+07 events/s; 1 min 20 s left".
struct TBatchProgress {
    size_t Total = 0;
    size_t Done = 0;
    size_t Failed = 0;
    size_t Running = 0;
    double EventsPerSecond = 0; // 0: not known yet
    double SecondsLeft = -1;    // below 0: not known yet
};
std::string ProgressText(const TBatchProgress& Progress);

// Sums the fitting result files of every input of the plan into the merged file, or, when some
// are missing, into its partial name (PartialFileOf), and writes the batch report beside it:
// each input with its state, its files and, for a failed run, its error and where it said it.
// A complete merge removes a partial file of an earlier one. Says on Err what is missing.
struct TBatchMerge {
    std::string File; // the file written; empty when nothing could be merged
    std::vector<size_t> Merged;
    std::vector<size_t> Missing;
    std::string Error; // the merge itself failed
    bool Complete() const { return Missing.empty() && Error.empty() && !File.empty(); }
};
TBatchMerge MergeBatch(const TBatchPlan& Plan, std::ostream& Err);
std::string BatchReportFileOf(const TBatchPlan& Plan);
// The standard error of a Slurm array task ("1234_5"), as its job script names it.
std::string TaskErrorFileOf(const TBatchPlan& Plan, const std::string& Task);

// Ends the runs on SIGINT and SIGTERM as a stop of the batch (RunLocalBatch): each signal is
// passed on to the runs, which stop after their current line.
void CatchBatchStopSignals();
bool BatchStopRequested();
