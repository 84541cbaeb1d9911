"""Batches on a real Slurm cluster (the single-node one with_slurm_cluster.sh starts).

Twelve simulated measurements go through vesquin-run --batch --slurm --wait; the merged file
must equal the local batch's and the single runs merged by vesquin-merge, bit for bit. A
damaged input fails its array task, is named with its task's messages, and --retry-failed
completes the merge once it is mended; a rerun submits only the inputs whose result file is
missing; loads inside a task sort on the CPUs Slurm bound it to.

usage: with_slurm_cluster.sh python3 slurm_batch_test.py VESQUIN-RUN VESQUIN-MERGE VQDSIM
"""

import os
import re
import shutil
import sys
import tempfile
import time
import unittest

RUN, MERGE, VQDSIM = (os.path.abspath(p) for p in sys.argv[1:4])
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from batch_support import (contents, damage, make_home, run, script_text, simulate,  # noqa: E402
                           text)

import h5py  # noqa: E402

FILES = 12


def record_of(folder, stem):
    with open(os.path.join(folder, ".vesquin-batch", "runs", stem + ".txt")) as f:
        return dict(line.split("\t", 1) for line in f.read().splitlines() if "\t" in line)


class SlurmBatch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if "SLURM_CONF" not in os.environ:
            raise unittest.SkipTest("no cluster: run through with_slurm_cluster.sh")
        # Inside the cluster's folder is not needed: the node is this machine, and every
        # path is the same for the tasks.
        cls.root = tempfile.mkdtemp()
        cls.home = make_home(cls.root)
        cls.data = os.path.join(cls.root, "data")
        cls.inputs = [simulate(VQDSIM, os.path.join(cls.data, f"run_{i:04d}.vqd"), 70 + i)
                      for i in range(FILES)]
        cls.script = os.path.join(cls.root, "pepico.scr")
        os.makedirs(os.path.join(cls.root, "absolute"))
        with open(cls.script, "w") as f:
            f.write(script_text(os.path.join(cls.root, "absolute")))
        singles = os.path.join(cls.root, "singles")
        os.makedirs(singles)
        cls.singles = []
        for path in cls.inputs:
            out = os.path.join(singles, os.path.basename(path) + ".nxs")
            run([RUN, "--home", cls.home, "--input", path, "--save-results", out, cls.script],
                cwd=singles)
            cls.singles.append(out)
        cls.summed = os.path.join(cls.root, "summed.nxs")
        run([MERGE, cls.summed, *reversed(cls.singles)])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def batch(self, name, *args, expect=0, inputs=None, slurm=True):
        folder = os.path.join(self.root, name)
        os.makedirs(folder, exist_ok=True)
        options = ["--slurm", "--wait", "--partition", "test", "--time", "5:00",
                   "--mem", "500M"] if slurm else []
        done = run([RUN, "--home", self.home, "--batch", *options, *args, self.script,
                    *(inputs if inputs is not None else self.inputs)],
                   expect=expect, cwd=folder, timeout=240)
        return folder, done

    def test_a_batch_through_slurm_equals_the_local_batch_and_the_single_runs(self):
        folder, done = self.batch("slurm", "--cpus-per-task", "2", "--max-running", "3",
                                  "--files-per-task", "2")
        self.assertRegex(done.stdout, r"Submitted array job \d+ \(6 tasks for 12 inputs\) "
                                      r"and merge job \d+")
        local, _ = self.batch("local", slurm=False)
        merged = contents(os.path.join(folder, "merged.nxs"))
        self.assertEqual(merged, contents(os.path.join(local, "merged.nxs")))
        self.assertEqual(merged, contents(self.summed))
        self.assertIn(f"{FILES} of {FILES} inputs merged", done.stdout)
        with h5py.File(os.path.join(folder, "merged.nxs"), "r") as f:
            steps = [f["slot_0"][k] for k in f["slot_0"] if k.startswith("process_")]
            loads = sorted(text(s["input_file"][()]) for s in steps
                           if text(s["kind"][()]) == "load")
        self.assertEqual(loads, sorted(self.inputs))
        # The job script passes the options through, the throttle on the array.
        with open(os.path.join(folder, "slurm", "array-1.sh")) as f:
            array = f.read()
        for line in ("#SBATCH --array=0-5%3", "#SBATCH --cpus-per-task=2",
                     "#SBATCH --partition=test", "#SBATCH --time=5:00", "#SBATCH --mem=500M"):
            self.assertIn(line, array)
        # Each input ran in an array task of that job, two inputs a task.
        job = re.search(r"Submitted array job (\d+)", done.stdout).group(1)
        tasks = [record_of(folder, f"run_{i:04d}")["task"] for i in range(FILES)]
        self.assertEqual(tasks, [f"{job}_{i // 2}" for i in range(FILES)])

    def test_a_failed_task_is_named_and_retried(self):
        data = os.path.join(self.root, "damaged_data")
        shutil.copytree(self.data, data)
        inputs = [os.path.join(data, os.path.basename(p)) for p in self.inputs]
        bad = inputs[3]
        damage(bad)
        folder, done = self.batch("failing", expect=1, inputs=inputs)
        self.assertIn(f"Failed: {bad}: ", done.stderr)
        self.assertIn("damaged at byte", done.stderr)
        task = record_of(folder, "run_0003")["task"]
        self.assertIn(f"task {task}, its messages: "
                      f"{os.path.join(folder, 'slurm', f'task-{task}.err')}",
                      done.stderr)
        self.assertIn(f"Missing from the merge: {bad}", done.stderr)
        self.assertFalse(os.path.exists(os.path.join(folder, "merged.nxs")))
        eleven = os.path.join(self.root, "eleven.nxs")
        run([MERGE, eleven, *(s for s in self.singles if "run_0003" not in s)])
        self.assertEqual(contents(os.path.join(folder, "merged.partial.nxs")), contents(eleven))

        shutil.copy(self.inputs[3], bad)
        _, done = self.batch("failing", "--retry-failed", inputs=inputs)
        self.assertRegex(done.stdout, r"\(1 tasks for 1 inputs\)")
        self.assertEqual(contents(os.path.join(folder, "merged.nxs")), contents(self.summed))
        self.assertFalse(os.path.exists(os.path.join(folder, "merged.partial.nxs")))

    def test_a_rerun_submits_only_what_is_missing(self):
        folder, _ = self.batch("resumed")
        for stem in ("run_0001", "run_0010"):
            os.remove(os.path.join(folder, stem, stem + ".nxs"))
        _, done = self.batch("resumed")
        self.assertIn(f"{FILES - 2} of {FILES} inputs have their result file already",
                      done.stdout)
        self.assertRegex(done.stdout, r"\(2 tasks for 2 inputs\)")
        self.assertEqual(contents(os.path.join(folder, "merged.nxs")), contents(self.summed))
        _, done = self.batch("resumed")
        self.assertIn("Nothing to submit", done.stdout)

    def test_without_wait_the_merge_job_merges(self):
        folder = os.path.join(self.root, "nowait")
        os.makedirs(folder)
        done = run([RUN, "--home", self.home, "--batch", "--slurm", self.script, *self.inputs[:4]],
                   cwd=folder)
        merge_job = re.search(r"and merge job (\d+)", done.stdout).group(1)
        deadline = time.monotonic() + 120
        while run(["squeue", "-h", "-o", "%i"]).stdout.strip():
            self.assertLess(time.monotonic(), deadline, "the jobs did not end")
            time.sleep(0.2)
        self.assertTrue(os.path.isfile(os.path.join(folder, "slurm", f"merge-{merge_job}.out")))
        four = os.path.join(self.root, "four.nxs")
        run([MERGE, four, *self.singles[:4]])
        self.assertEqual(contents(os.path.join(folder, "merged.nxs")), contents(four))
        with open(os.path.join(folder, "batch-report.txt")) as f:
            self.assertIn("inputs: 4, merged: 4, missing: 0", f.read())

    def test_loads_sort_on_the_cpus_slurm_gives_a_task(self):
        big = simulate(VQDSIM, os.path.join(self.root, "big", "big.vqd"), 9, events=400000)
        for cpus in (1, 2):
            with self.subTest(cpus=cpus):
                # A plain run in a job: the engine's threads follow the task's binding, not
                # the machine's cores.
                report = os.path.join(self.root, "big", f"load-{cpus}.txt")
                seen = os.path.join(self.root, "big", f"nproc-{cpus}.txt")
                run(["sbatch", "--wait", "--quiet", "--cpus-per-task", str(cpus), "-o",
                     os.path.join(self.root, "big", f"job-{cpus}.out"), "--chdir",
                     os.path.dirname(big), "--wrap",
                     f"nproc > {seen}; {RUN} --home {self.home} --load-report {report} "
                     f"--input {big} {self.script}"], timeout=120)
                with open(seen) as f:
                    self.assertEqual(f.read().strip(), str(cpus))
                with open(report) as f:
                    self.assertIn(f"threads\t{cpus}\n", f.read())
                # A batch task with that many CPUs: its load on as many threads.
                folder, _ = self.batch(f"threads-{cpus}", "--cpus-per-task", str(cpus),
                                       inputs=[big])
                self.assertEqual(record_of(folder, "big")["threads"], str(cpus))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
