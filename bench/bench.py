#!/usr/bin/env python3
"""Times sequr against `cat INPUT > OUT`, `dd bs=1M` and the line-copy floor
(bench/line_copy.cc: each line written back as an 80-column record, nothing else) on
the same inputs in one run, alternating them, and reports median wall, user and system
time, the ratio of each to cat and peak resident memory; then
counts the system calls of one sequr run on two inputs of different sizes with
`strace -c -f`, to show that opening, closing and deleting files does not grow with
the number of sections. Every sequr run must end with status 0; its output must have
the input's number of records, 80 columns each, and the input's identification
columns 67-80 (the inputs carry the numbering that sequr gives them).

Usage: bench.py --bin SEQUR --floor LINE_COPY [--out DIR] [--exfor DIR] [--runs N] [--no-big]
Exits 1 when a check fails or a target is missed.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import gen_input

MIB = 1 << 20
LINE = gen_input.LINE_BYTES
SMALL, MIDDLE, BIG = (name for name, _ in gen_input.DEFAULT_SIZES)
TIME_RATIO_MAX = 1.15
RSS_MAX_KIB = 16 * 1024
RSS_SPREAD_KIB = 1024
FILE_CALLS = ("openat", "open", "creat", "close", "unlink", "unlinkat", "rename")
SHOWN_CALLS = FILE_CALLS + ("read", "write", "lseek", "fstat", "newfstatat", "mmap",
                            "munmap", "brk")


def machine():
    model = "unknown CPU"
    mem_kib = 0
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                mem_kib = int(line.split()[1])
    return "%d cores (nproc), %s, %.1f GiB memory, %s %s" % (
        os.cpu_count() or 0, model, mem_kib / MIB, platform.system(), platform.release())


def timed(cmd, cwd, stdout):
    """Runs cmd under /usr/bin/time; returns (status, wall seconds, peak RSS KiB, user
    seconds, system seconds). The small time process forks the command, so the figures
    are the command's own and not those of this interpreter."""
    with tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
        full = ["/usr/bin/time", "-f", "%M %U %S", "-o", rss.name] + cmd
        start = time.perf_counter()
        status = subprocess.run(full, cwd=cwd, stdout=stdout, stderr=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL).returncode
        wall = time.perf_counter() - start
        text = rss.read().split()
    try:
        peak, user, system = int(text[-3]), float(text[-2]), float(text[-1])
    except (IndexError, ValueError):
        peak, user, system = -1, 0.0, 0.0
    return status, wall, peak, user, system


def remove(path):
    if os.path.exists(path):
        os.unlink(path)


COMMANDS = ("sequr", "floor", "cat", "dd")


class Pair:
    """The commands on one input: sequr INPUT (writing INPUT.sqr), the line-copy floor,
    cat and dd, each timed for wall, user and system time and peak memory."""

    def __init__(self, binary, floor, path, log):
        self.binary, self.floor, self.path, self.log = binary, floor, path, log
        self.dir, self.name = os.path.split(path)
        self.sqr = path + ".sqr"
        self.copy_out = path + ".copy"
        self.times = {c: [] for c in COMMANDS}
        self.user = {c: [] for c in COMMANDS}
        self.sys = {c: [] for c in COMMANDS}
        self.rss = {c: [] for c in COMMANDS}

    # Each run starts with no output file and no dirty pages, so that none pays for
    # deleting or writing back what an earlier run wrote.
    def fresh(self, out):
        remove(out)
        os.sync()

    def run_sequr(self):
        self.fresh(self.sqr)
        with open(self.log, "wb") as con:
            result = timed([self.binary, self.name], self.dir, con)
        if result[0] != 0:
            sys.exit("bench: sequr %s ended with status %d (console in %s)"
                     % (self.path, result[0], self.log))
        return result[1:]

    # What reading each line and writing it back as an 80-column record costs alone.
    def run_floor(self):
        self.fresh(self.copy_out)
        result = timed([self.floor, self.name, self.copy_out], self.dir, subprocess.DEVNULL)
        if result[0] != 0:
            sys.exit("bench: line_copy %s ended with status %d" % (self.path, result[0]))
        return result[1:]

    def run_cat(self):
        self.fresh(self.copy_out)
        with open(self.copy_out, "wb") as out:
            result = timed(["cat", self.name], self.dir, out)
        if result[0] != 0:
            sys.exit("bench: cat %s ended with status %d" % (self.path, result[0]))
        return result[1:]

    # A plain read and write of 1 MiB blocks, as a reference: cat may copy inside the
    # kernel (copy_file_range) and never bring the bytes to user space.
    def run_dd(self):
        self.fresh(self.copy_out)
        result = timed(["dd", "if=" + self.name, "of=" + self.copy_out, "bs=1M",
                        "status=none"], self.dir, subprocess.DEVNULL)
        if result[0] != 0:
            sys.exit("bench: dd %s ended with status %d" % (self.path, result[0]))
        return result[1:]

    def measure(self, runs):
        run = {"sequr": self.run_sequr, "floor": self.run_floor, "cat": self.run_cat,
               "dd": self.run_dd}
        for f in run.values():            # warm-up: the input in the page cache
            f()
        for i in range(runs):
            order = COMMANDS if i % 2 == 0 else tuple(reversed(COMMANDS))
            for which in order:
                wall, rss, user, system = run[which]()
                self.times[which].append(wall)
                self.rss[which].append(rss)
                self.user[which].append(user)
                self.sys[which].append(system)
        remove(self.copy_out)

    def median(self, which, of=None):
        return statistics.median((of or self.times)[which])


def check_output(path):
    """The output has the input's records, 80 columns and a line feed each, and the
    input's identification columns 67-80. Returns an error text or None."""
    out = path + ".sqr"
    in_size, out_size = os.path.getsize(path), os.path.getsize(out)
    if out_size != in_size:
        return "%s has %d bytes, the input %d" % (out, out_size, in_size)
    block = LINE * 65536
    with open(path, "rb") as fi, open(out, "rb") as fo:
        line = 0
        while True:
            a, b = fi.read(block), fo.read(block)
            if not a:
                return None
            k = len(a) // LINE
            if b[80::LINE] != b"\n" * k:
                return "%s: a record near line %d is not 80 columns" % (out, line + 1)
            for col in range(66, 80):
                if a[col::LINE] != b[col::LINE]:
                    return "%s: identification column %d differs near line %d" % (
                        out, col + 1, line + 1)
            line += k


def strace_counts(binary, path):
    """System call counts of one sequr run on path, by name."""
    d, name = os.path.split(path)
    with tempfile.NamedTemporaryFile("r", suffix=".strace") as rep:
        status = subprocess.run(["strace", "-c", "-f", "-o", rep.name, binary, name],
                                cwd=d, stdout=subprocess.DEVNULL,
                                stdin=subprocess.DEVNULL).returncode
        text = rep.read()
    if status != 0:
        sys.exit("bench: sequr %s under strace ended with status %d" % (path, status))
    counts = {}
    for line in text.splitlines():
        parts = line.split()
        if len(parts) >= 5 and parts[-1] != "total" and parts[-1].replace("_", "").isalnum():
            try:
                counts[parts[-1]] = int(parts[3])
            except ValueError:
                pass
    return counts


def fmt_mib(kib):
    return "%.1f MiB" % (kib / 1024)


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Times sequr against cat.")
    ap.add_argument("--bin", required=True, help="the release sequr binary")
    ap.add_argument("--floor", required=True, help="the line_copy program of bench/")
    ap.add_argument("--out", default=os.path.join(root, "build", "bench"))
    ap.add_argument("--exfor", default=os.path.join(root, "..", "shared", "data", "exfor"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--no-big", action="store_true", help="leave out the 1.5 GiB input")
    args = ap.parse_args()
    binary = os.path.abspath(args.bin)
    floor = os.path.abspath(args.floor)
    for tool in ("/usr/bin/time", "strace"):
        if shutil.which(tool) is None:
            sys.exit("bench: %s is missing (Debian packages: time, strace)" % tool)

    sizes = [s for s in gen_input.DEFAULT_SIZES if not (args.no_big and s[0] == BIG)]
    # the inputs still to make, and the two outputs of the largest input at once
    need = sum(s for name, s in sizes if not os.path.exists(os.path.join(args.out, name)))
    need += 2 * max(s for _, s in sizes)
    os.makedirs(args.out, exist_ok=True)
    if shutil.disk_usage(args.out).free < need:
        sys.exit("bench: %s needs about %d MiB free" % (args.out, need // MIB))
    gen = [sys.executable, os.path.join(root, "bench", "gen_input.py"),
           "--exfor", args.exfor, "--out", args.out] + ["%s=%d" % s for s in sizes]
    if subprocess.run(gen).returncode != 0:
        sys.exit("bench: the inputs could not be made")

    print("machine: %s" % machine())
    print("binary:  %s" % binary)
    print("floor:   %s (each line copied as an 80-column record, nothing else)" % floor)
    print("runs:    %d of each command after a warm-up, alternating\n" % args.runs)
    missed = []
    log = os.path.join(args.out, "console.txt")

    timed_names = [SMALL] + ([] if args.no_big else [BIG])
    pairs = {}
    print("load average before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("median of the runs in seconds (wall, user, system); ratio = wall / cat's wall;"
          " peak RSS over the runs")
    print("%-8s %-8s %8s %8s %8s %8s %10s  %s" % (
        "input", "command", "wall", "user", "system", "ratio", "peak RSS", "output"))
    for name in timed_names:
        path = os.path.join(args.out, name)
        p = Pair(binary, floor, path, log)
        p.measure(args.runs)
        fault = check_output(path)
        if fault:
            missed.append(fault)
        pairs[name] = p
        cat = p.median("cat")
        for c in COMMANDS:
            print("%-8s %-8s %8.3f %8.3f %8.3f %7.2fx %10s  %s" % (
                "%d MB" % (os.path.getsize(path) // 1000000), c if c != "dd" else "dd 1M",
                p.median(c), p.median(c, p.user), p.median(c, p.sys), p.median(c) / cat,
                fmt_mib(max(p.rss[c])), ("ok" if not fault else "WRONG") if c == "sequr" else ""))
        remove(p.sqr)

    if BIG in pairs:
        ratio = pairs[BIG].median("sequr") / pairs[BIG].median("cat")
        if ratio > TIME_RATIO_MAX:
            missed.append("wall time %.2fx cat on %s (target %.2fx)"
                          % (ratio, BIG, TIME_RATIO_MAX))
    peaks = {n: max(p.rss["sequr"]) for n, p in pairs.items()}
    for n, kib in peaks.items():
        if kib > RSS_MAX_KIB:
            missed.append("peak RSS %s on %s (target 16 MiB)" % (fmt_mib(kib), n))
    if len(peaks) == 2 and max(peaks.values()) - min(peaks.values()) > RSS_SPREAD_KIB:
        missed.append("peak RSS differs by %s between the inputs (target 1 MiB)"
                      % fmt_mib(max(peaks.values()) - min(peaks.values())))

    print("load average after:  %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("\nsystem calls of one sequr run (strace -c -f):")
    traced = [SMALL, MIDDLE]
    counts = {n: strace_counts(binary, os.path.join(args.out, n)) for n in traced}
    sections = {n: gen_input.info(os.path.join(args.out, n))["sections"] for n in traced}
    print("%-12s %14s %14s" % ("", SMALL, MIDDLE))
    print("%-12s %14d %14d" % ("sections", sections[SMALL], sections[MIDDLE]))
    for call in SHOWN_CALLS + ("total",):
        a, b = counts[SMALL].get(call, 0), counts[MIDDLE].get(call, 0)
        if call == "total":
            a, b = sum(counts[SMALL].values()), sum(counts[MIDDLE].values())
        if a or b:
            print("%-12s %14d %14d" % (call, a, b))
    grown = [c for c in FILE_CALLS if counts[MIDDLE].get(c, 0) != counts[SMALL].get(c, 0)]
    if grown:
        missed.append("file-system calls change with the number of sections: %s"
                      % ", ".join(grown))
    for n in traced:
        remove(os.path.join(args.out, n) + ".sqr")

    print()
    for m in missed:
        print("MISSED: %s" % m)
    if not missed:
        print("all targets met: wall time <= %.2fx cat on %s, peak RSS <= 16 MiB and "
              "within 1 MiB on both inputs, %s constant over the sections"
              % (TIME_RATIO_MAX, BIG if BIG in pairs else "(big input left out)",
                 "/".join(c for c in FILE_CALLS if counts[SMALL].get(c))))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
