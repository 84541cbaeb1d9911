"""Result files read by an independent reader (h5py), and merged.

Simulated measurements are loaded by vesquin-run, which writes each one's TOF and image text
tables (SAVETOF, SAVEIM) and its result file (SAVERESULTS). h5py then checks the NeXus layout and
that the counts equal the text tables bin for bin; vesquin-merge sums result files, and the sum
must equal the text tables added up, also after READRESULTS reads it back into a data slot.

usage: result_files_test.py VESQUIN-RUN VESQUIN-MERGE VQDSIM
"""

import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

import h5py
import numpy as np

RUN, MERGE, VQDSIM = (os.path.abspath(p) for p in sys.argv[1:4])
SIDE = 48
TOF_BINS = 2000  # 0 to 20 us in 0.01 us

# Two definitions: electron and ion; an electron inside a circle with an ion within 10 us.
DEFINITIONS = """ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]
IONHIT:=ADDEVENT[IM2, 0, 20, NIL, TOFSTOP, IM2]
ADDCOINCCRIT[ELECTRON, IONHIT]
CENTRE:=ADDEVENT[IM1, 0, 0, ROICIRCLE[(0;0), 0.2, 1], TOFSTART, IM1]
NEAR:=ADDEVENT[IM2, 0, 10, NIL, TOFSTOP, NIL]
ADDCOINCCRIT[CENTRE, NEAR]
"""


def run(args, expect=0):
    done = subprocess.run(args, capture_output=True, text=True, timeout=120)
    if done.returncode != expect:
        raise AssertionError(
            f"{args} exited {done.returncode}, expected {expect}\n{done.stdout}\n{done.stderr}")
    return done


class Folder:
    """A program folder with its image size, in which scripts run."""

    def __init__(self, root, name, side=SIDE):
        self.path = os.path.join(root, name)
        os.makedirs(self.path)
        with open(os.path.join(self.path, "Vesquin.ini"), "w") as ini:
            ini.write(f"[Settings]\nImageSize={side}\n")
        self.side = side

    def file(self, name):
        return os.path.join(self.path, name)

    def simulate(self, name, seed, events=20000):
        run([VQDSIM, "--output", self.file(name), "--events", str(events), "--seed", str(seed),
             "--image-size", str(self.side), "--identifier", str(1000 + seed)])
        return self.file(name)

    def script(self, text, *extra, expect=0):
        path = self.file("case.scr")
        with open(path, "w") as script:
            script.write(text)
        return run([RUN, "--home", self.path, *extra, path], expect)

    def load(self, names, tof_max=20, definitions=DEFINITIONS):
        """Loads each file alone: its text tables and its result file beside it."""
        lines = [definitions]
        for name in names:
            lines.append(f"LOAD[./, {name}, 0, {tof_max}, 0.01]\n")
            for d in (1, 2):
                lines.append(f"SAVETOF[RESULTS[{d}, TOF, 0], 0, {tof_max}, {name}, tof{d}, 0]\n")
            lines.append(f"SAVEIM[IM1RES[1], ROIALL, 0, {name}, elec, 0]\n")
            lines.append(f"SAVEIM[IM2RES[1], ROIALL, 0, {name}, ions, 0]\n")
            lines.append(f"SAVEIM[IM1RES[2], ROIALL, 0, {name}, elec2, 0]\n")
            lines.append(f"SAVERESULTS[{os.path.splitext(name)[0]}.nxs, 0]\n")
        old = os.getcwd()
        os.chdir(self.path)
        try:
            self.script("".join(lines))
        finally:
            os.chdir(old)
        return [self.file(os.path.splitext(n)[0] + ".nxs") for n in names]

    def tables(self, name):
        """The text tables of a loaded file, as arrays."""
        stem = self.file(os.path.splitext(name)[0])
        tof = [np.loadtxt(f"{stem}.tof{d}.tof", ndmin=1).astype(np.uint64) for d in (1, 2)]
        images = [np.loadtxt(f"{stem}.{k}.img", ndmin=2).astype(np.uint64)
                  for k in ("elec", "ions", "elec2")]
        return tof, images


def counts_of(nxs):
    with h5py.File(nxs, "r") as f:
        e = f["slot_0"]
        return ([e[f"coincidence_{d}/counts"][()] for d in (1, 2)],
                [e["coincidence_1/image_1/counts"][()], e["coincidence_1/image_2/counts"][()],
                 e["coincidence_2/image_1/counts"][()]])


def text(value):
    return value.decode() if isinstance(value, bytes) else str(value)


def assert_counts_equal(test, got, expected):
    (got_tof, got_images), (tof, images) = got, expected
    test.assertGreater(int(tof[0].sum()), 0, "a case without coincidences proves nothing")
    for g, e in zip(got_tof + got_images, tof + images):
        test.assertEqual(g.shape, e.shape)
        test.assertTrue(np.array_equal(g, e), "counts differ bin for bin")


class IndependentReader(unittest.TestCase):
    """h5py finds the NeXus layout and the same counts as the text tables."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.folder = Folder(cls.root, "home")
        cls.folder.simulate("run.vqd", 3)
        cls.nxs = cls.folder.load(["run.vqd"])[0]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def test_nexus_attributes(self):
        with h5py.File(self.nxs, "r") as f:
            self.assertEqual(text(f.attrs["NX_class"]), "NXroot")
            self.assertEqual(text(f.attrs["creator"]), "Vesquin")
            self.assertEqual(text(f.attrs["default"]), "slot_0")
            entry = f["slot_0"]
            self.assertEqual(text(entry.attrs["NX_class"]), "NXentry")
            self.assertEqual(text(entry.attrs["default"]), "coincidence_1")
            for d in (1, 2):
                data = entry[f"coincidence_{d}"]
                self.assertEqual(text(data.attrs["NX_class"]), "NXdata")
                self.assertEqual(text(data.attrs["signal"]), "counts")
                self.assertEqual([text(a) for a in data.attrs["axes"]], ["tof"])
                self.assertEqual(data["counts"].dtype, np.uint64)
                self.assertEqual(data["counts"].shape, (TOF_BINS,))
                self.assertEqual(text(data["tof"].attrs["units"]), "us")
                edges = data["tof"][()]
                self.assertEqual(edges.shape, (TOF_BINS + 1,))
                self.assertAlmostEqual(edges[0], 0.0)
                self.assertAlmostEqual(edges[-1], 20.0)
                self.assertTrue(np.allclose(data["counts_errors"][()],
                                            np.sqrt(data["counts"][()].astype(float))))
            image = entry["coincidence_1/image_1"]
            self.assertEqual(text(image.attrs["NX_class"]), "NXdata")
            self.assertEqual([text(a) for a in image.attrs["axes"]], ["y", "x"])
            self.assertEqual(image["counts"].shape, (SIDE, SIDE))
            self.assertEqual(image["counts"].dtype, np.uint64)
            for axis in ("x", "y"):
                edges = image[axis][()]
                self.assertEqual(edges.shape, (SIDE + 1,))
                self.assertTrue(np.all(np.diff(edges) > 0), "axes run upwards")
                self.assertAlmostEqual((edges[0] + edges[1]) / 2, -0.5)
                self.assertAlmostEqual((edges[-2] + edges[-1]) / 2, 0.5)
            self.assertNotIn("image_2", entry["coincidence_2"])
            definition = text(entry["coincidence_2/definition"][()])
            self.assertIn("ROI CIRCLE, 0, 0, 0.2, 1", definition)
            self.assertIn("IM2; window 0 to 10 us; ROI none; TOF stop; no image", definition)

    def test_file_values_and_provenance(self):
        vqd = self.folder.file("run.vqd")
        with open(vqd, "rb") as data:
            digest = hashlib.sha256(data.read()).hexdigest()
        with h5py.File(self.nxs, "r") as f:
            m = f["slot_0/measurement"]
            self.assertEqual(text(m.attrs["NX_class"]), "NXcollection")
            self.assertEqual(m["identifier"][()], 1003)
            self.assertEqual(m["channel_counts"].shape, (32,))
            self.assertGreater(m["channel_counts"][30], 0)
            self.assertGreater(m["measurement_time"][()], 0)
            self.assertRegex(text(m["start_time"][()]), r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d")
            p = f["slot_0/process_01"]
            self.assertEqual(text(p.attrs["NX_class"]), "NXprocess")
            self.assertEqual(p["sequence_index"][()], 1)
            self.assertEqual(text(p["program"][()]), "Vesquin")
            self.assertTrue(text(p["version"][()]))
            self.assertTrue(text(p["source_commit"][()]))
            self.assertEqual(text(p["input_file"][()]), os.path.realpath(vqd))
            self.assertEqual(p["input_size"][()], os.path.getsize(vqd))
            self.assertEqual(text(p["input_sha256"][()]), digest)
            self.assertIn("SAVERESULTS[run.nxs, 0]", text(p["script"][()]))
            self.assertIn("--home", text(p["command_line"][()]))

    def test_counts_equal_the_text_tables(self):
        assert_counts_equal(self, counts_of(self.nxs), self.folder.tables("run.vqd"))

    def test_every_slot_at_the_end_and_beside_each_loaded_file(self):
        folder = Folder(self.root, "slots")
        folder.simulate("a.vqd", 21)
        folder.simulate("b.vqd", 22)
        with open(folder.file("Vesquin.ini"), "a") as ini:
            ini.write("SaveResultsBeside=1\n")
        old = os.getcwd()
        os.chdir(folder.path)
        try:
            folder.script(DEFINITIONS + "LOAD[./, a.vqd, 0, 20, 0.01]\n"
                          "LOAD[./, b.vqd, 0, 20, 0.01, 1]\n", "--save-results", "all.nxs")
            # A run that loads nothing has nothing to save, and says so in its exit status.
            done = folder.script("PRINTLN[1]\n", "--save-results", "none.nxs", expect=1)
        finally:
            os.chdir(old)
        self.assertIn("No results saved", done.stderr)
        self.assertFalse(os.path.exists(folder.file("none.nxs")))
        with h5py.File(folder.file("all.nxs"), "r") as f:
            self.assertEqual(sorted(k for k in f if k.startswith("slot_")), ["slot_0", "slot_1"])
            for slot, name in (("slot_0", "a"), ("slot_1", "b")):
                with h5py.File(folder.file(name + ".nxs"), "r") as beside:
                    self.assertTrue(np.array_equal(f[slot + "/coincidence_1/counts"][()],
                                                   beside["slot_0/coincidence_1/counts"][()]))
                    self.assertEqual(text(f[slot + "/process_01/input_file"][()]),
                                     os.path.realpath(folder.file(name + ".vqd")))

    def test_h5dump_shows_the_structure(self):
        dump = run(["h5dump", "-H", self.nxs]).stdout
        for group in ("slot_0", "measurement", "coincidence_1", "image_1", "process_01"):
            self.assertIn(f'GROUP "{group}"', dump)


def summed(tables):
    tofs = [sum(t[0][d] for t in tables) for d in (0, 1)]
    images = [sum(t[1][k] for t in tables) for k in (0, 1, 2)]
    return tofs, images


class Merging(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp()
        cls.folder = Folder(cls.root, "home")
        cls.names = [f"run_{i}.vqd" for i in range(7)]
        for i, name in enumerate(cls.names):
            cls.folder.simulate(name, 10 + i)
        cls.results = cls.folder.load(cls.names)
        cls.tables = {n: cls.folder.tables(n) for n in cls.names}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.root)

    def merge(self, out, inputs, *options, expect=0):
        done = run([MERGE, *options, self.folder.file(out), *inputs], expect)
        return self.folder.file(out), done

    def test_the_sum_of_the_loads(self):
        for count in (1, 2, 7):
            with self.subTest(files=count):
                merged, _ = self.merge(f"sum{count}.nxs", self.results[:count])
                expected = summed([self.tables[n] for n in self.names[:count]])
                assert_counts_equal(self, counts_of(merged), expected)
                with h5py.File(merged, "r") as f:
                    steps = [f[f"slot_0/process_{i:02d}"] for i in range(1, count + 2)]
                    self.assertEqual([text(s["kind"][()]) for s in steps],
                                     ["load"] * count + ["merge"])
                    self.assertEqual([s["sequence_index"][()] for s in steps],
                                     list(range(1, count + 2)))
                    self.assertEqual(f["slot_0/measurement/channel_counts"][()].tolist(),
                                     np.sum([h5py.File(r, "r")["slot_0/measurement/channel_counts"][()]
                                             for r in self.results[:count]], axis=0).tolist())
                # Read back into a data slot, the sum gives the same text tables.
                self.folder.script(
                    f"READRESULTS[{merged}]\n"
                    f"SAVETOF[RESULTS[1, TOF, 0], 0, 20, {self.folder.file('back.vqd')}, tof1, 0]\n"
                    f"SAVETOF[RESULTS[2, TOF, 0], 0, 20, {self.folder.file('back.vqd')}, tof2, 0]\n"
                    f"SAVEIM[IM1RES[1], ROIALL, 0, {self.folder.file('back.vqd')}, elec, 0]\n"
                    f"SAVEIM[IM2RES[1], ROIALL, 0, {self.folder.file('back.vqd')}, ions, 0]\n"
                    f"SAVEIM[IM1RES[2], ROIALL, 0, {self.folder.file('back.vqd')}, elec2, 0]\n")
                tof, images = self.folder.tables("back.vqd")
                self.assertTrue(all(np.array_equal(a, b) for a, b in
                                    zip(tof + images, expected[0] + expected[1])))

    def test_a_bin_passing_2_to_32_is_exact(self):
        copies = []
        for i in (0, 1):
            copy = self.folder.file(f"hot{i}.nxs")
            shutil.copy(self.results[i], copy)
            with h5py.File(copy, "r+") as f:
                f["slot_0/coincidence_1/counts"][7] = 3_000_000_000
            copies.append(copy)
        merged, _ = self.merge("hot.nxs", copies)
        with h5py.File(merged, "r") as f:
            self.assertEqual(int(f["slot_0/coincidence_1/counts"][7]), 6_000_000_000)

    def test_an_empty_file_is_neutral(self):
        empty = self.folder.file("empty.vqd")
        with open(empty, "wb") as data:
            data.write(struct.pack("<qqi", 20160919, -2, 0))
        empty_nxs = self.folder.load(["empty.vqd"])[0]
        merged, _ = self.merge("with_empty.nxs", [self.results[0], empty_nxs])
        assert_counts_equal(self, counts_of(merged), self.tables[self.names[0]])

    def test_the_same_input_twice_is_refused(self):
        _, done = self.merge("twice.nxs", [self.results[0], self.results[1], self.results[0]],
                             expect=1)
        self.assertIn("both hold the same measurement", done.stderr)
        self.assertIn(os.path.basename(self.names[0]), done.stderr)
        self.assertFalse(os.path.exists(self.folder.file("twice.nxs")))

    def test_a_repeated_identifier_is_refused_unless_allowed(self):
        other = Folder(self.root, "other")
        # The same identifier as run_0 of the first folder, other events.
        run([VQDSIM, "--output", other.file("run_0.vqd"), "--events", "20000", "--seed", "99",
             "--image-size", str(SIDE), "--identifier", "1010"])
        other_nxs = other.load(["run_0.vqd"])[0]
        _, done = self.merge("same_id.nxs", [self.results[0], other_nxs], expect=1)
        self.assertIn("measurement identifier 1010", done.stderr)
        self.merge("same_id.nxs", [self.results[0], other_nxs], "--allow-same-identifier")

    def test_what_does_not_belong_together_is_refused_naming_what_differs(self):
        cases = [
            ("TOF range", "home_tof", SIDE, {"tof_max": 10}, "the TOF range differs"),
            ("image size", "home_side", 32, {}, "the image size differs"),
            ("definitions", "home_def", SIDE,
             {"definitions": DEFINITIONS.replace("IONHIT:=ADDEVENT[IM2, 0, 20",
                                                 "IONHIT:=ADDEVENT[IM2, 0, 15")},
             "the definition's criterion 2 differs"),
        ]
        for name, folder_name, side, load_options, expected in cases:
            with self.subTest(name):
                folder = Folder(self.root, folder_name, side)
                folder.simulate("x.vqd", 77)
                nxs = folder.load(["x.vqd"], **load_options)[0]
                _, done = self.merge("refused.nxs", [self.results[0], nxs], expect=1)
                self.assertIn(expected, done.stderr)
                self.assertIn("x.nxs", done.stderr)

    def test_a_file_that_is_no_result_is_refused(self):
        with h5py.File(self.folder.file("foreign.nxs"), "w") as f:
            f["data"] = np.arange(3)
        _, done = self.merge("foreign_sum.nxs", [self.results[0], self.folder.file("foreign.nxs")],
                             expect=1)
        self.assertIn("foreign.nxs is not a Vesquin result file", done.stderr)

    def test_associative_bit_for_bit(self):
        a, b, c = self.results[:3]
        ab, _ = self.merge("ab.nxs", [a, b])
        left, _ = self.merge("left.nxs", [ab, c])
        bc, _ = self.merge("bc.nxs", [b, c])
        right, _ = self.merge("right.nxs", [a, bc])

        def contents(path):
            datasets, loads = {}, []
            with h5py.File(path, "r") as f:
                def visit(name, obj):
                    if isinstance(obj, h5py.Dataset) and "/process_" not in "/" + name:
                        datasets[name] = (obj.dtype, obj[()])
                f.visititems(visit)
                for name in sorted(k for k in f["slot_0"] if k.startswith("process_")):
                    step = f["slot_0"][name]
                    if text(step["kind"][()]) == "load":
                        loads.append(text(step["input_sha256"][()]))
            return datasets, loads

        (l_sets, l_loads), (r_sets, r_loads) = contents(left), contents(right)
        self.assertEqual(sorted(l_sets), sorted(r_sets))
        for name in l_sets:
            self.assertEqual(l_sets[name][0], r_sets[name][0], name)
            self.assertEqual(np.asarray(l_sets[name][1]).tobytes(),
                             np.asarray(r_sets[name][1]).tobytes(), name)
        self.assertEqual(l_loads, r_loads)
        self.assertEqual(len(l_loads), 3)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
