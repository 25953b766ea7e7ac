#!/usr/bin/env python3
"""Times `sequr --check` against `cat` side by side in one run: over the tree of
gen_tree.py (27,000 entry files of about 30 KB, 0.8 GB) against `cat` of the same files
into one file, and on the 1.5 GiB input of gen_input.py against `cat` of it into a file;
each on all the machine's cores and restricted to 2 and 4 with `taskset` (cat under the
same restriction). One warm-up each, then alternating rounds; median wall time, the
ratio to cat, and sequr's peak resident memory. Every check must end with status 0
(the inputs are as sequr leaves them) and print no finding.

Targets: tree at most 1.5 x cat, the single file at most 0.8 x cat, on 4 cores or more
(the figures on 2 are shown only); peak RSS at most 16 MiB on the single file and
256 MiB over the tree, on any number of cores.

Usage: bench_check.py --bin SEQUR [--tree DIR] [--big FILE] [--runs N] [--cores LIST]
Exits 1 when a check fails or a target is missed.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys

import bench

TREE_RATIO_MAX = 1.5
BIG_RATIO_MAX = 0.8
BIG_RSS_MAX_KIB = 16 * 1024
TREE_RSS_MAX_KIB = 256 * 1024
TIME_TARGET_CORES = 4


def timed(cmd, cwd, stdout):
    """(status, wall seconds, peak RSS KiB) of cmd, as bench.py measures it."""
    return bench.timed(cmd, cwd, stdout)[:3]


def tree_files(tree):
    """The tree's .x4 files, relative to it, in the walk's order."""
    names = []
    for root, dirs, files in os.walk(tree):
        dirs.sort()
        names += sorted(os.path.relpath(os.path.join(root, f), tree)
                        for f in files if f.endswith(".x4"))
    return names


def measure(label, check_cmd, cat_cmd, cwd, runs, out_path, pin):
    """Median wall times of the check and of cat, alternating; the check's peak RSS."""
    prefix = ["taskset", "-c", pin] if pin else []
    times = {"check": [], "cat": []}
    peaks = []
    for r in range(runs + 1):
        order = ("check", "cat") if r % 2 == 0 else ("cat", "check")
        for which in order:
            if which == "check":
                with open(os.devnull, "wb") as null:
                    status, wall, peak = timed(prefix + check_cmd, cwd, null)
                if status != 0:
                    sys.exit("bench_check: %s: sequr --check ended with status %d" % (label, status))
                peaks.append(peak)
            else:
                if os.path.exists(out_path):
                    os.unlink(out_path)
                with open(out_path, "wb") as out:
                    status, wall, _ = timed(prefix + cat_cmd, cwd, out)
                if status != 0:
                    sys.exit("bench_check: %s: cat ended with status %d" % (label, status))
            if r > 0:  # the first round warms up
                times[which].append(wall)
    os.unlink(out_path)
    return statistics.median(times["check"]), statistics.median(times["cat"]), max(peaks)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Times sequr --check against cat.")
    ap.add_argument("--bin", required=True)
    ap.add_argument("--tree", default=os.path.join(root, "build", "bench", "tree"))
    ap.add_argument("--big", default=os.path.join(root, "build", "bench", "bench-1500M.x4"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--cores", default="all,2,4",
                    help="comma-separated: all, or a number of cores to pin to")
    args = ap.parse_args()
    binary = os.path.abspath(args.bin)
    files = tree_files(args.tree)
    out_dir = os.path.dirname(os.path.abspath(args.big))
    out_path = os.path.join(out_dir, "bench-check-cat.out")
    print("machine: %d cores (nproc), load average %.1f" % (os.cpu_count(), os.getloadavg()[0]))
    print("tree: %d files, %d bytes; single file: %d bytes"
          % (len(files), sum(os.path.getsize(os.path.join(args.tree, f)) for f in files),
             os.path.getsize(args.big)))
    print("| input | cores | sequr --check | cat | ratio | peak RSS |")
    print("|---|---|---|---|---|---|")
    missed = []
    for cores in args.cores.split(","):
        pin = None if cores == "all" else "0-%d" % (int(cores) - 1)
        shown = str(os.cpu_count()) if pin is None else cores
        cases = (
            ("tree", [binary, "--check", "."], ["cat"] + files, args.tree, TREE_RATIO_MAX,
             TREE_RSS_MAX_KIB),
            ("1.5 GiB file", [binary, "--check", os.path.abspath(args.big)],
             ["cat", os.path.abspath(args.big)], out_dir, BIG_RATIO_MAX, BIG_RSS_MAX_KIB),
        )
        for label, check_cmd, cat_cmd, cwd, ratio_max, rss_max in cases:
            check, cat, peak = measure(label, check_cmd, cat_cmd, cwd, args.runs, out_path, pin)
            ratio = check / cat
            print("| %s | %s | %.3f s | %.3f s | %.2f x | %.1f MiB |"
                  % (label, shown, check, cat, ratio, peak / 1024), flush=True)
            # The time targets are those of a machine of 4 cores or more; the figures on
            # fewer are shown only. The memory targets hold at any core count.
            if ratio > ratio_max and int(shown) >= TIME_TARGET_CORES:
                missed.append("%s on %s cores: %.2f x cat, target %.2f x" % (label, shown, ratio, ratio_max))
            if peak > rss_max:
                missed.append("%s on %s cores: %.1f MiB, target %d MiB" % (label, shown, peak / 1024, rss_max // 1024))
    print("load average after: %.1f" % os.getloadavg()[0])
    for m in missed:
        print("missed: " + m)
    sys.exit(1 if missed else 0)


if __name__ == "__main__":
    main()
