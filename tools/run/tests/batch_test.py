"""Batches on local processes: vesquin-run --batch against single runs and vesquin-merge.

Twelve simulated measurements are run one by one (vesquin-run --save-results) and merged with
vesquin-merge in two orders; the batch must give the same merged file, dataset for dataset and
bit for bit. Then what a batch does around that: results folders as working folders, a pool of
as many processes as this process may use with one load thread each, a damaged input that is
named and left out, --retry-failed, and resuming only what is missing.

usage: batch_test.py VESQUIN-RUN VESQUIN-MERGE VQDSIM
"""

import os
import pty
import shutil
import subprocess
import sys
import tempfile
import unittest

import h5py
import numpy as np

RUN, MERGE, VQDSIM = (os.path.abspath(p) for p in sys.argv[1:4])
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_support import (contents, damage, make_home, run, script_text, simulate,  # noqa: E402
                           text)

FILES = 12


def single_runs(home, script, inputs, folder):
    """Each input alone, as a user runs it: its result file into folder."""
    results = []
    for path in inputs:
        out = os.path.join(folder, os.path.basename(path) + ".nxs")
        run([RUN, "--home", home, "--input", path, "--save-results", out, script], cwd=folder)
        results.append(out)
    return results


class LocalBatch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.home = make_home(cls.root)
        cls.data = os.path.join(cls.root, "data")
        os.makedirs(cls.data)
        cls.inputs = [simulate(VQDSIM, os.path.join(cls.data, f"run_{i:04d}.vqd"), 40 + i)
                      for i in range(FILES)]
        cls.script = os.path.join(cls.root, "pepico.scr")
        with open(cls.script, "w") as f:
            f.write(script_text(os.path.join(cls.root, "absolute")))
        os.makedirs(os.path.join(cls.root, "absolute"))
        singles = os.path.join(cls.root, "singles")
        os.makedirs(singles)
        cls.singles = single_runs(cls.home, cls.script, cls.inputs, singles)
        cls.forward = os.path.join(cls.root, "forward.nxs")
        cls.backward = os.path.join(cls.root, "backward.nxs")
        run([MERGE, cls.forward, *cls.singles])
        run([MERGE, cls.backward, *reversed(cls.singles)])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def batch(self, name, *args, expect=0, inputs=None, env=None, prefix=()):
        folder = os.path.join(self.root, name)
        os.makedirs(folder, exist_ok=True)
        done = run([*prefix, RUN, "--home", self.home, "--batch", *args, self.script,
                    *(inputs if inputs is not None else [os.path.join(self.data, "*.vqd")])],
                   expect=expect, cwd=folder, env=env)
        return folder, done

    def test_the_batch_equals_the_single_runs_merged_in_any_order(self):
        folder, done = self.batch("equal")
        merged = os.path.join(folder, "merged.nxs")
        forward, backward = contents(self.forward), contents(self.backward)
        self.assertEqual(forward, backward, "the merge depends on the order")
        self.assertEqual(contents(merged), forward)
        with h5py.File(merged, "r") as f:
            steps = [f["slot_0"][k] for k in sorted(f["slot_0"]) if k.startswith("process_")]
            loads = sorted(text(s["input_file"][()]) for s in steps if text(s["kind"][()]) == "load")
            self.assertEqual(loads, sorted(self.inputs), "the provenance lists every input")
            self.assertGreater(int(f["slot_0/coincidence_1/counts"][()].sum()), 0)
        self.assertIn(f"{FILES} of {FILES} inputs merged", done.stdout)

    def test_each_run_works_in_its_results_folder(self):
        folder, _ = self.batch("folders")
        for path in self.inputs:
            stem = os.path.splitext(os.path.basename(path))[0]
            results = os.path.join(folder, stem)
            # Relative names land in the results folder, absolute ones where they say.
            self.assertTrue(os.path.isfile(os.path.join(results, "table.txt")))
            self.assertTrue(os.path.isfile(os.path.join(results, f"{stem}.all.tof")))
            self.assertTrue(os.path.isfile(os.path.join(results, f"{stem}.nxs")))
            with open(os.path.join(results, "table.txt")) as table:
                self.assertIn(os.path.basename(path), table.read())
            self.assertTrue(os.path.isfile(os.path.join(self.root, "absolute", f"{stem}.abs.tof")))
        with open(os.path.join(folder, "batch-report.txt")) as report:
            report = report.read()
        for path in self.inputs:
            self.assertIn(path, report)
        self.assertIn("table.txt", report)

    def test_a_pool_as_large_as_the_processors_each_load_on_one_thread(self):
        if len(os.sched_getaffinity(0)) < 2:
            self.skipTest("needs two processors")
        two = ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:2])
        big = simulate(VQDSIM, os.path.join(self.root, "big", "big.vqd"), 5, events=400000)
        # Alone, on two processors, the load sorts on two threads ...
        report = os.path.join(self.root, "big", "load.txt")
        run(["taskset", "-c", two, RUN, "--home", self.home, "--load-report", report, "--input",
             big, self.script], cwd=os.path.dirname(big))
        with open(report) as f:
            self.assertIn("threads\t2", f.read())
        # ... in a batch on the same two, two processes run, each load on one thread.
        folder, done = self.batch("pool", prefix=("taskset", "-c", two),
                                  inputs=[big, *self.inputs[:3]])
        self.assertIn("Running 4 inputs on 2 processes", done.stdout)
        for stem in ("big", "run_0000"):
            with open(os.path.join(folder, ".vesquin-batch", "runs", stem + ".txt")) as f:
                record = f.read()
            self.assertIn("state\tdone", record)
            self.assertIn("threads\t1\n", record)

    def test_a_damaged_input_is_named_and_the_others_merged_until_it_is_retried(self):
        data = os.path.join(self.root, "damaged_data")
        shutil.copytree(self.data, data)
        bad = os.path.join(data, "run_0005.vqd")
        damage(bad)
        inputs = [os.path.join(data, os.path.basename(p)) for p in self.inputs]
        folder, done = self.batch("damaged", expect=1, inputs=inputs)
        merged = os.path.join(folder, "merged.nxs")
        partial = os.path.join(folder, "merged.partial.nxs")
        self.assertFalse(os.path.exists(merged), "a partial sum under the full name")
        self.assertIn(f"Missing from the merge: {bad}", done.stderr)
        self.assertIn("damaged at byte", done.stderr)
        with open(os.path.join(folder, "batch-report.txt")) as report:
            report = report.read()
        self.assertIn("missing: 1", report)
        self.assertIn(os.path.join(folder, "run_0005", "stderr.txt"), report)
        others = [s for s in self.singles if "run_0005" not in s]
        expected = os.path.join(self.root, "eleven.nxs")
        run([MERGE, expected, *others])
        self.assertEqual(contents(partial), contents(expected))

        # The file mended, only it runs again, and the merge is whole.
        shutil.copy(self.inputs[5], bad)
        _, done = self.batch("damaged", "--retry-failed", inputs=inputs)
        self.assertIn("Running 1 inputs", done.stdout)
        self.assertFalse(os.path.exists(partial))
        self.assertEqual(contents(merged), contents(self.forward))

    def test_a_rerun_runs_only_what_is_missing(self):
        folder, _ = self.batch("resume")
        merged = os.path.join(folder, "merged.nxs")
        _, done = self.batch("resume")
        self.assertIn(f"{FILES} of {FILES} inputs have their result file already", done.stdout)
        self.assertNotIn("Running", done.stdout)
        # A result file lost, and an input whose bytes changed since its run: those two run.
        os.remove(os.path.join(folder, "run_0002", "run_0002.nxs"))
        data = os.path.join(self.root, "resume_data")
        shutil.copytree(self.data, data)
        inputs = [os.path.join(data, os.path.basename(p)) for p in self.inputs]
        folder2, _ = self.batch("resume2", inputs=inputs)
        simulate(VQDSIM, inputs[7], 999)
        _, done = self.batch("resume2", inputs=inputs)
        self.assertIn("Running 1 inputs", done.stdout)
        _, done = self.batch("resume")
        self.assertIn("Running 1 inputs", done.stdout)
        self.assertEqual(contents(merged), contents(self.forward))
        # Another script: everything runs again.
        other = os.path.join(self.root, "other.scr")
        with open(self.script) as f, open(other, "w") as o:
            o.write(f.read() + "PRINTLN[again]\n")
        done = run([RUN, "--home", self.home, "--batch", other,
                    os.path.join(self.data, "*.vqd")], cwd=folder)
        self.assertIn(f"Running {FILES} inputs", done.stdout)

    def test_progress_on_a_terminal(self):
        folder = os.path.join(self.root, "terminal")
        os.makedirs(folder)
        inputs = self.inputs[:4]
        primary, secondary = pty.openpty()
        try:
            proc = subprocess.Popen([RUN, "--home", self.home, "--batch", self.script, *inputs],
                                    cwd=folder, stdout=subprocess.PIPE, stderr=secondary,
                                    stdin=subprocess.DEVNULL)
            os.close(secondary)
            shown = b""
            while True:
                try:
                    chunk = os.read(primary, 4096)
                except OSError:  # the terminal's other end closed
                    break
                if not chunk:
                    break
                shown += chunk
            out, _ = proc.communicate(timeout=120)
        finally:
            os.close(primary)
        self.assertEqual(proc.returncode, 0, shown)
        shown = shown.decode()
        # One line, rewritten: the runs under way first, then what is done with its rate and
        # the time left; no line of its own per run.
        self.assertIn("\r\x1b[KBatch: 0 of 4 done, 0 failed, ", shown)
        self.assertRegex(shown, r"\r\x1b\[KBatch: 4 of 4 done, 0 failed, 0 running; "
                                r"[0-9.E+-]+ events/s; [0-9. a-z]+ left")
        self.assertNotIn("run_0000.vqd: done", shown)
        self.assertIn("4 of 4 inputs merged", out.decode())

    def test_inputs_from_a_list_file(self):
        listing = os.path.join(self.root, "inputs.txt")
        with open(listing, "w") as f:
            f.write("# the first three\n\n" + "\n".join(self.inputs[:3]) + "\n" + self.inputs[0] + "\n")
        folder, done = self.batch("listed", "--inputs-from", listing, inputs=[])
        self.assertIn("3 of 3 inputs merged", done.stdout)
        self.assertIn("Input given twice", done.stderr)
        expected = os.path.join(self.root, "three.nxs")
        run([MERGE, expected, *self.singles[:3]])
        self.assertEqual(contents(os.path.join(folder, "merged.nxs")), contents(expected))

    def test_strict_reaches_every_run(self):
        script = os.path.join(self.root, "misspelt.scr")
        with open(self.script) as f:
            body = f.read()
        with open(script, "w") as f:
            f.write(body + "\nPLOTOF[1]\n")
        inputs = self.inputs[:2]
        folder = os.path.join(self.root, "strict")
        os.makedirs(folder)
        done = run([RUN, "--home", self.home, "--batch", "--strict", script, *inputs],
                   expect=1, cwd=folder)
        for path in inputs:
            self.assertIn(f"Missing from the merge: {path}", done.stderr)
        folder = os.path.join(self.root, "lenient")
        os.makedirs(folder)
        done = run([RUN, "--home", self.home, "--batch", script, *inputs], cwd=folder)
        self.assertIn("2 of 2 inputs merged", done.stdout)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
