#!/usr/bin/env python3
"""Batch benchmark: a campaign of simulated files sorted by vesquin-run --batch.

60 files of 5e6 events each (made once with vqdsim, kept in the data folder, page cache warmed
before every measurement) go through the load script examples/load.scr:

  - one load alone on one thread (--threads 1): the one-thread rate r1 every figure below is
    compared with, and the same run writing its result file (as each run of a batch does);
  - the local batch on the first 1, 2, 4, ... and all processors this process may use (taskset):
    events/s, and its share of N x r1 (a pool that scales reaches 0.8 and more);
  - beside each, the raw read rate of N parallel readers of the same files, the limit the
    batch meets when the machine's memory bandwidth runs out before its cores;
  - vesquin-merge of the 60 result files;
  - with --slurm (as root, through tools/run/tests/slurm/with_slurm_cluster.sh), the same batch
    as a Slurm array on a single-node cluster with as many CPUs, one CPU a task.

Figures of one run are compared with one another; absolute rates drift on a shared machine.

usage: batch_bench.py BUILD-FOLDER [--files N] [--events N] [--slurm]
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SCRIPT = os.path.join(SOURCE, "examples", "load.scr")
EVENT_BYTES = 12


def run(args, **kw):
    done = subprocess.run(args, capture_output=True, text=True, **kw)
    if done.returncode != 0:
        sys.exit(f"{args} exited {done.returncode}\n{done.stdout}\n{done.stderr}")
    return done


def make_data(vqdsim, folder, files, events):
    os.makedirs(folder, exist_ok=True)
    paths = [os.path.join(folder, f"run_{i:04d}.vqd") for i in range(files)]
    size = 36 + events * EVENT_BYTES  # at least this; header and trailer add a little

    def make(i):
        if not (os.path.exists(paths[i]) and os.path.getsize(paths[i]) >= size):
            run([vqdsim, "--output", paths[i], "--events", str(events), "--seed", str(100 + i),
                 "--identifier", str(5000 + i)])

    with concurrent.futures.ThreadPoolExecutor(len(os.sched_getaffinity(0))) as pool:
        list(pool.map(make, range(files)))
    return paths


def read_whole(path):
    with open(path, "rb", buffering=0) as f:
        while f.read(1 << 24):
            pass


def warm(paths):
    for p in paths:
        read_whole(p)


def raw_read_rate(paths, readers):
    """Events/s of `readers` processes reading the files (each a share) into nothing."""
    warm(paths)
    shares = [paths[i::readers] for i in range(readers)]
    start = time.perf_counter()
    procs = [subprocess.Popen(["cat", *share], stdout=subprocess.DEVNULL) for share in shares]
    for p in procs:
        p.wait()
    seconds = time.perf_counter() - start
    return sum(os.path.getsize(p) for p in paths) / EVENT_BYTES / seconds


def events_in(paths):
    return sum((os.path.getsize(p) - 36) // EVENT_BYTES for p in paths)


def one_thread_rate(program, home, path, work, cpu, extra=()):
    """On the processor the one-processor batch gets: processors of a shared machine differ."""
    warm([path])
    best = None
    for _ in range(5):
        start = time.perf_counter()
        run(["taskset", "-c", str(cpu), program, "--home", home, "--threads", "1", "--input",
             path, *extra, SCRIPT], cwd=work)
        seconds = time.perf_counter() - start
        best = seconds if best is None else min(best, seconds)
    return events_in([path]) / best


def batch(program, home, paths, work, name, prefix=(), extra=()):
    folder = os.path.join(work, name)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    warm(paths)
    start = time.perf_counter()
    run([*prefix, program, "--home", home, "--batch", *extra, SCRIPT, *paths], cwd=folder)
    return time.perf_counter() - start, folder


def counts(cpus):
    out, n = [], 1
    while n < cpus:
        out.append(n)
        n *= 2
    out.append(cpus)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--files", type=int, default=60)
    parser.add_argument("--events", type=int, default=5_000_000)
    parser.add_argument("--slurm", action="store_true")
    parser.add_argument("--slurm-only", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    program = os.path.join(build, "tools", "run", "vesquin-run")
    merge = os.path.join(build, "tools", "merge", "vesquin-merge")
    vqdsim = os.path.join(build, "tools", "vqdsim", "vqdsim")
    data = os.path.join(build, "bench-data", f"batch-{args.files}x{args.events}")
    paths = make_data(vqdsim, data, args.files, args.events)
    total = events_in(paths)
    work = tempfile.mkdtemp(prefix="vesquin-batch-bench.")
    home = os.path.join(work, "home")
    os.makedirs(home)
    cpus = sorted(os.sched_getaffinity(0))
    try:
        if args.slurm_only:
            # One input a task, and as many a task as spread the files over the CPUs once: a
            # task's start costs Slurm a good part of a second, more than a load of these files.
            for per_task in (1, -(-len(paths) // len(cpus))):
                seconds, _ = batch(program, home, paths, work, f"slurm-{per_task}",
                                   extra=("--slurm", "--wait", "--cpus-per-task", "1",
                                          "--files-per-task", str(per_task)))
                print(f"slurm\t{per_task}\t{seconds:.2f}\t{total / seconds:.4g}")
            return
        print(f"{args.files} files of {args.events:g} events, load script {SCRIPT}")
        r1 = one_thread_rate(program, home, paths[0], work, cpus[0])
        # Where a batch's runs spend more than the load: the input's SHA-256 and the result file.
        rs = one_thread_rate(program, home, paths[0], work, cpus[0],
                             ("--save-results", os.path.join(work, "one.nxs")))
        print(f"one load on one thread: {r1:.3g} events/s; the same run writing its result "
              f"file: {rs:.3g} events/s ({rs / r1:.2f})")
        print("CPUs  batch s   events/s   / (N x one load)  / (N x one run with result file)"
              "   raw read of N readers, events/s")
        results = []
        for n in counts(len(cpus)):
            mask = ",".join(str(c) for c in cpus[:n])
            seconds, folder = batch(program, home, paths, work, f"cpus-{n}",
                                    prefix=("taskset", "-c", mask))
            rate = total / seconds
            raw = raw_read_rate(paths, n)
            print(f"{n:4d}  {seconds:7.2f}  {rate:9.3g}   {rate / (n * r1):8.2f}"
                  f"          {rate / (n * rs):8.2f}                         {raw:9.3g}")
            results.append(folder)
        # The merge alone, of the result files of the last batch.
        last = results[-1]
        inputs = sorted(os.path.join(last, d, d + ".nxs") for d in os.listdir(last)
                        if os.path.isfile(os.path.join(last, d, d + ".nxs")))
        start = time.perf_counter()
        run([merge, os.path.join(work, "merged.nxs"), *inputs])
        print(f"merge of {len(inputs)} result files: {time.perf_counter() - start:.2f} s")
        if args.slurm:
            wrapper = os.path.join(SOURCE, "tools", "run", "tests", "slurm",
                                   "with_slurm_cluster.sh")
            env = dict(os.environ, VESQUIN_TEST_SLURM_CPUS=str(len(cpus)))
            done = subprocess.run([wrapper, sys.executable, os.path.abspath(__file__), build,
                                   "--files", str(args.files), "--events", str(args.events),
                                   "--slurm-only"], capture_output=True, text=True, env=env)
            if done.returncode == 77:
                print("Slurm: skipped:", done.stderr.strip())
            elif done.returncode != 0:
                print("Slurm: failed\n" + done.stdout + done.stderr)
            else:
                for line in done.stdout.strip().splitlines():
                    _, per_task, seconds, rate = line.split("\t")
                    rate = float(rate)
                    print(f"Slurm array on a node of {len(cpus)} CPUs, one CPU and {per_task} "
                          f"input(s) a task: {float(seconds):.2f} s, {rate:.3g} events/s, "
                          f"{rate / (len(cpus) * r1):.2f} of N x one load")
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
