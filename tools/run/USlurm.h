#pragma once
// A batch on a Slurm cluster: the inputs still to run go to one array job (one array task per
// input, or per chunk of inputs), the merge to a second job that starts only when every array
// task ended well (afterok) and is dropped when one did not. Slurm schedules; we write its job
// scripts, submit them with sbatch and read what squeue (and sacct, where the cluster keeps
// accounting) says of them. Each array task runs its inputs as a local batch runs one input
// (UBatch.h), its loads on the CPUs Slurm gave the task.

#include "tools/run/UBatch.h"

#include <iosfwd>
#include <string>
#include <vector>

// What passes through to sbatch.
struct TSlurmOptions {
    std::string Partition;
    std::string Time;   // time limit of one array task, in sbatch's forms ("1:00:00")
    std::string Memory; // memory of one array task ("4G")
    std::string Account;
    unsigned CpusPerTask = 1;
    unsigned FilesPerTask = 1;
    unsigned MaxRunning = 100; // array tasks running at once (the array's throttle)
    bool Wait = false;         // follow the jobs to their end
    bool operator==(const TSlurmOptions&) const = default;
};

// One submission: the inputs it sent (their folders, in array order) and its two jobs.
struct TSlurmSubmission {
    int Number = 0;
    unsigned FilesPerTask = 1;
    std::vector<std::string> Folders;
    std::string ArrayJob;
    std::string MergeJob;
    bool operator==(const TSlurmSubmission&) const = default;
};

std::string SubmissionFileOf(const TBatchPlan& Plan, int Number);
void WriteSubmission(const TBatchPlan& Plan, const TSlurmSubmission& Submission);
TSlurmSubmission ReadSubmission(const TBatchPlan& Plan, int Number);
// The array tasks a submission needs.
size_t ArrayTasks(const TSlurmSubmission& Submission);
// The plan's inputs that array task Task of the submission runs.
std::vector<size_t> TaskInputs(const TBatchPlan& Plan, const TSlurmSubmission& Submission,
                               size_t Task);

// The job scripts (sh): the array job runs `vesquin-run --batch-task FOLDER N` in each task,
// the merge job `vesquin-run --batch-merge FOLDER`. Task output goes to
// FOLDER/slurm/task-JOB_TASK.out and .err, the merge job's to FOLDER/slurm/merge-JOB.out/.err.
std::string ArrayJobScript(const TBatchPlan& Plan, const TSlurmOptions& Options,
                           const TSlurmSubmission& Submission, const std::string& JobName);
std::string MergeJobScript(const TBatchPlan& Plan, const TSlurmOptions& Options,
                           const std::string& JobName);
// A word for sh, quoted where it needs to be.
std::string ShellQuoted(const std::string& Word);

// The job id that `sbatch --parsable` printed ("1234" or "1234;cluster"); empty when none.
std::string ParseSbatchJobId(const std::string& Output);

// One line of squeue or sacct.
struct TSlurmJob {
    std::string Id; // "1234", "1234_5", or a pending array's "1234_[5-11%4]"
    std::string State;
    std::string Reason; // squeue's reason, sacct's exit code
    bool operator==(const TSlurmJob&) const = default;
};
// Lines of `squeue -h -o %i|%T|%r` and of `sacct -n -X -P -o JobID,State,ExitCode` ("|" between
// fields); sacct's "CANCELLED by 0" is read as CANCELLED.
std::vector<TSlurmJob> ParseJobLines(const std::string& Output);
// Whether a state is one a job does not leave (COMPLETED, FAILED, TIMEOUT, ...).
bool FinalJobState(const std::string& State);
// Whether the listing holds array task "1234_5" (itself or in a pending range of 1234) or job
// "1234" in a state it will still leave.
bool JobUnderWay(const std::vector<TSlurmJob>& Jobs, const std::string& Id);
// The state the listing gives array task "1234_5" (itself or its pending range), or empty.
std::string JobState(const std::vector<TSlurmJob>& Jobs, const std::string& Id);

// Submits the inputs still to run (or, with RetryFailed, those whose run failed) and, unless
// nothing was sent, the merge; with Options.Wait follows both to their end. Nothing to run:
// merges at once. Returns the exit status of vesquin-run.
int SubmitSlurmBatch(const TBatchPlan& Plan, const std::string& ScriptText,
                     const TSlurmOptions& Options, bool RetryFailed, std::ostream& Out,
                     std::ostream& Err);
// What an array task does: runs its inputs of submission Number one after another, their loads
// on the CPUs of SLURM_CPUS_PER_TASK (and the task's affinity). Exit status 1 when one failed.
int RunBatchTask(const std::string& BatchFolder, int Number, std::ostream& Out, std::ostream& Err);
// What the merge job does: MergeBatch; exit status 1 when something is missing.
int RunBatchMerge(const std::string& BatchFolder, std::ostream& Out, std::ostream& Err);
