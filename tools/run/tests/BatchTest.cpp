// What a batch reads from Slurm and writes for it, and the names and texts it shows; the runs
// themselves are tested end to end (batch_test.py, slurm/slurm_batch_test.py).
#include "core/UError.h"
#include "tools/run/UBatch.h"
#include "tools/run/USlurm.h"

#include <gtest/gtest.h>

namespace {

// squeue and sacct lines: pending ranges of an array stand for each of their tasks.
TEST(SlurmJobs, ArrayTasksFoundInTheListing) {
    // The pending range stays a single entry, so the five lines give four jobs: the text without
    // separators is dropped, and the tasks inside the brackets are resolved only when a job is
    // looked up.
    const std::vector<TSlurmJob> jobs = ParseJobLines("17_[4-6,9%2]|PENDING|JobArrayTaskLimit\n"
                                                      "17_2|RUNNING|None\n"
                                                      "17_3|CANCELLED by 0|0:15\r\n"
                                                      "not a job line\n"
                                                      "18|PENDING|Dependency\n");
    ASSERT_EQ(jobs.size(), 4u);
    // The state is cut at its first word, so "CANCELLED by 0" compares as "CANCELLED", and the
    // carriage return does not end up in the last field.
    EXPECT_EQ(jobs[2], (TSlurmJob{"17_3", "CANCELLED", "0:15"}));
    struct TCase {
        const char* Id;
        bool UnderWay;
        const char* State;
    };
    // The ids probe the edges of the range: 17_7 lies in the gap between 6 and 9, 17_9 must be
    // found although "%2" follows it, and 1_4 and 171_4 must not match through a shared prefix or
    // suffix. An unlisted job has an empty state, whereas 17_3 is listed but over.
    const TCase cases[] = {
        {"17_2", true, "RUNNING"}, {"17_3", false, "CANCELLED"}, {"17_4", true, "PENDING"},
        {"17_6", true, "PENDING"}, {"17_7", false, ""},          {"17_9", true, "PENDING"},
        {"18", true, "PENDING"},   {"1_4", false, ""},           {"171_4", false, ""},
        {"17_10", false, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        EXPECT_EQ(JobUnderWay(jobs, c.Id), c.UnderWay);
        EXPECT_EQ(JobState(jobs, c.Id), c.State);
    }
}

TEST(SlurmJobs, SbatchJobIds) {
    EXPECT_EQ(ParseSbatchJobId("1234\n"), "1234");
    // A cluster name may follow the id after a semicolon; only the part before it counts. An error
    // text yields an empty id rather than a wrong one.
    EXPECT_EQ(ParseSbatchJobId("1234;cluster\n"), "1234");
    EXPECT_EQ(ParseSbatchJobId("sbatch: error: Batch job submission failed\n"), "");
    EXPECT_EQ(ParseSbatchJobId(""), "");
}

TEST(SlurmJobScripts, OptionsPassThroughAndWordsAreQuoted) {
    TBatchPlan plan;
    plan.Folder = "/data/beam time";
    plan.Program = "/opt/vesquin/vesquin-run";
    TSlurmOptions options;
    options.Partition = "short";
    options.Time = "0:30:00";
    options.Memory = "4G";
    options.Account = "p1234";
    options.CpusPerTask = 2;
    options.MaxRunning = 3;
    TSlurmSubmission submission;
    submission.Number = 2;
    submission.FilesPerTask = 2;
    submission.Folders = {"a", "b", "c", "d", "e"};
    // Five folders at two per task need three tasks, the last with a single folder; the array
    // therefore runs from 0 to 2.
    EXPECT_EQ(ArrayTasks(submission), 3u);
    const std::string array = ArrayJobScript(plan, options, submission, "vesquin-pepico");
    for (const char* line :
         {"#SBATCH --job-name=vesquin-pepico\n", "#SBATCH --partition=short\n",
          "#SBATCH --account=p1234\n", "#SBATCH --time=0:30:00\n", "#SBATCH --array=0-2%3\n",
          "#SBATCH --cpus-per-task=2\n", "#SBATCH --mem=4G\n",
          "exec /opt/vesquin/vesquin-run --batch-task '/data/beam time' 2\n"})
        EXPECT_NE(array.find(line), std::string::npos) << line << " in\n" << array;
    // Fewer tasks than the throttle: the throttle is the number of tasks.
    options.MaxRunning = 100;
    EXPECT_NE(ArrayJobScript(plan, options, submission, "x").find("--array=0-2%3\n"),
              std::string::npos);
    const std::string merge = MergeJobScript(plan, options, "vesquin-pepico");
    EXPECT_NE(merge.find("#SBATCH --account=p1234\n"), std::string::npos);
    EXPECT_NE(merge.find("--batch-merge '/data/beam time'\n"), std::string::npos);
    EXPECT_EQ(merge.find("--mem"), std::string::npos) << "memory is per array task";

    // A word made only of harmless characters stays bare. A quote inside a word closes the
    // quoting, adds an escaped quote and opens it again; an empty word needs its quotes, or the
    // shell would drop the argument.
    EXPECT_EQ(ShellQuoted("/a/b-c_d.vqd"), "/a/b-c_d.vqd");
    EXPECT_EQ(ShellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(ShellQuoted(""), "''");
    EXPECT_EQ(ShellQuoted("$HOME"), "'$HOME'");
}

TEST(SlurmJobScripts, TasksTakeTheirInputsInOrder) {
    TBatchPlan plan;
    for (const char* folder : {"r1", "r2", "r3", "r4", "r5"}) plan.Inputs.push_back({"", folder});
    TSlurmSubmission submission;
    submission.FilesPerTask = 2;
    submission.Folders = {"r5", "r2", "r4"}; // what was still to run, in array order
    // The results are indexes into the plan's inputs, not into the submission: task 0 takes r5 and
    // r2, which stand at 4 and 1 there. Task 1 gets the one left over, and a task past the end
    // gets nothing.
    EXPECT_EQ(TaskInputs(plan, submission, 0), (std::vector<size_t>{4, 1}));
    EXPECT_EQ(TaskInputs(plan, submission, 1), (std::vector<size_t>{3}));
    EXPECT_TRUE(TaskInputs(plan, submission, 2).empty());
}

TEST(BatchNames, ResultsFoldersTellInputsApart) {
    EXPECT_EQ(NameResultFolders({"/d/run_1.vqd", "/d/run_2.vqd"}),
              (std::vector<TBatchInput>{{"/d/run_1.vqd", "run_1"}, {"/d/run_2.vqd", "run_2"}}));
    // Only the names that clash take their parent folder in front; "other" is unique and stays
    // short.
    EXPECT_EQ(NameResultFolders({"/day1/run.vqd", "/day2/run.vqd", "/day2/other.vqd"}),
              (std::vector<TBatchInput>{{"/day1/run.vqd", "day1_run"},
                                        {"/day2/run.vqd", "day2_run"},
                                        {"/day2/other.vqd", "other"}}));
    // Here the parent folders are equal too, so both inputs would become "x_run". That is an
    // error, as two inputs must not share a results folder.
    EXPECT_THROW(NameResultFolders({"/a/x/run.vqd", "/b/x/run.vqd"}), EVesquinError);
    EXPECT_EQ(PartialFileOf("/b/merged.nxs"), "/b/merged.partial.nxs");
}

TEST(BatchProgress, LineSaysDoneFailedRunningRateAndTimeLeft) {
    struct TCase {
        TBatchProgress Progress;
        const char* Text;
    };
    // A rate of 0 and a negative time left are omitted from the text. Times keep two units at
    // most: 80 s is 1 min 20 s, and 7300 s, which is 2 h 1 min 40 s, loses its seconds.
    const TCase cases[] = {
        {{60, 0, 0, 15, 0, -1}, "0 of 60 done, 0 failed, 15 running"},
        {{60, 12, 1, 15, 2.1e7, 80},
         "12 of 60 done, 1 failed, 15 running; 2.1E7 events/s; "
         "1 min 20 s left"},
        {{4, 3, 0, 1, 5e5, 2.25}, "3 of 4 done, 0 failed, 1 running; 5E5 events/s; 2.2 s left"},
        {{900, 10, 0, 8, 1e8, 7300},
         "10 of 900 done, 0 failed, 8 running; 1E8 events/s; "
         "2 h 1 min left"},
    };
    for (const TCase& c : cases) EXPECT_EQ(ProgressText(c.Progress), c.Text);
}

} // namespace
