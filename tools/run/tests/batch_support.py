"""What the batch tests share: simulated measurements, the script every run runs, a program
folder, and the contents of a result file to compare two of them bit for bit."""

import os
import struct
import subprocess

import h5py
import numpy as np

SIDE = 48

# The script of every batch test: two definitions of a kind whose loads sort on several threads, the table and the TOF distribution with no
# folder (they land in the run's working folder) and one TOF distribution in an absolute folder,
# which stays where it is. "ABSOLUTE" is replaced by that folder.
SCRIPT = """ELECTRON:=ADDEVENT[IM1, 0, 0, NIL, TOFSTART, IM1]
ION:=ADDEVENT[IM2, 0, 20, NIL, TOFSTOP, IM2]
ADDCOINCCRIT[ELECTRON, ION]
CENTRAL:=ADDEVENT[IM2, 0, 20, ROICIRCLE[(0;0), 0.2, 1], TOFSTOP, NIL]
ADDCOINCCRIT[ELECTRON, CENTRAL]
LOAD[CURRINFOLDER, CURRINFILE, 0, 20, 0.01]
OUTPUT[., table.txt]
PRINTLN[file, CURRINFILE]
PRINTLN[mass40, TOFINT[1, 13.95, 14.05, 0]]
SAVETOF[TOFRES[1], 0, 20, CURRINFILE, all, 1]
SAVETOF[TOFRES[1], 0, 20, CONCAT[ABSOLUTE/, CURRINFILE], abs, 1]
"""


def script_text(absolute):
    return SCRIPT.replace("ABSOLUTE", absolute)


def run(args, expect=0, cwd=None, env=None, timeout=300):
    done = subprocess.run(args, capture_output=True, text=True, timeout=timeout, cwd=cwd,
                          env=env)
    if done.returncode != expect:
        raise AssertionError(f"{args} exited {done.returncode}, expected {expect}\n"
                             f"stdout:\n{done.stdout}\nstderr:\n{done.stderr}")
    return done


def make_home(root):
    home = os.path.join(root, "home")
    os.makedirs(home)
    with open(os.path.join(home, "Vesquin.ini"), "w") as ini:
        ini.write(f"[Settings]\nImageSize={SIDE}\n")
    return home


def simulate(vqdsim, path, seed, events=20000):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    run([vqdsim, "--output", path, "--events", str(events), "--seed", str(seed),
         "--image-size", str(SIDE), "--identifier", str(1000 + seed)])
    return path


def damage(path):
    """Gives the first record after the file's version a negative length."""
    with open(path, "r+b") as f:
        f.seek(16)
        f.write(struct.pack("<i", -1))


def text(value):
    if isinstance(value, bytes):
        return value.decode()
    if isinstance(value, np.ndarray):
        return text(value.item() if value.shape == () else value[0])
    return str(value)


# Datasets that say when, where and by whom (which build) a step ran: they differ between any
# two runs, and between two programs built at different commits.
VARYING = {"date", "host", "user", "command_line", "start_time", "duration", "input_file",
           "input_modified", "merged_files", "sequence_index", "source_commit",
           "version"}


def contents(path):
    """Every dataset and attribute of a result file (bytes and dtype), but those of the
    processing steps that name a time, a machine or a path; the steps are taken in the order of
    the loads' SHA-256 so that the order of a merge's inputs does not show."""
    result = {}
    with h5py.File(path, "r") as f:
        def visit(name, obj):
            attrs = {k: repr(obj.attrs[k]) for k in sorted(obj.attrs) if k not in VARYING}
            parts = name.split("/")
            if any(p.startswith("process_") for p in parts):
                return
            if isinstance(obj, h5py.Dataset):
                if parts[-1] in VARYING:
                    return
                data = obj[()]
                result[name] = (str(obj.dtype), obj.shape,
                                data.tobytes() if isinstance(data, np.ndarray) else repr(data),
                                attrs)
            else:
                result[name] = attrs
        f.visititems(visit)
        for slot in (k for k in f if k.startswith("slot_")):
            steps = []
            for key in sorted(k for k in f[slot] if k.startswith("process_")):
                step = f[slot][key]
                steps.append(tuple(sorted(
                    (k, repr(step[k][()])) for k in step if k not in VARYING)))
            result[slot + "/steps"] = sorted(steps)
    return result
