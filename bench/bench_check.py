#!/usr/bin/env python3
"""Times the check mode (and the rewrite mode beside it) against `cat` side by side in
one run: each case runs its commands in alternating rounds after a warm-up and reports
the median wall time, the median user CPU time and the peak resident memory
(/usr/bin/time) of each, and its ratios. The check's standard output (its findings) goes
to /dev/null; cat writes into a file beside the inputs, removed after the case.

Cases (--only picks some, comma-separated):
  tree        `sequr --check .` over the published tree of gen_tree.py (27,000 entry
              files, trimmed lines, no columns 67-80) against `cat` of its files in the
              walk's order into one file, on 1 core, 4 cores (taskset, cat alike) and
              all. Targets: at most 1.0 x cat on 1 core, 0.5 x on 4 and on all, all
              cores no slower than 4; at most 128 MiB.
  published   user CPU per record of the published form of the whole library as one
              file (bench-1500M-published.x4) against its 80-column form
              (bench-1500M.x4), in check mode (`sequr --check FILE`) and in rewrite
              mode (`sequr FILE`), each on 1 CPU (taskset) and on all cores. Target: at
              most 1.15 x in both modes on 1 CPU, and in check mode on all cores.
  stale       `sequr --check` of bench-1500M-stale.x4 (the 80-column library with every
              sequence number off by one: every line but the transmission record a
              finding) against cat of it, on 1, 4 and all cores. Targets: at most
              1.0 x cat on 4 cores or more, at most 16 MiB at any number of cores.
  stale-tree  peak memory of `sequr --check .` over the stale tree of gen_tree.py (300
              files of about 36 MiB, every line a finding) on 1, 4 and all cores, one
              run each (--tree-runs). Target: at most 128 MiB.
  rewrite     `sequr bench-1500M.x4` (writing bench-1500M.x4.sqr) against cat of it into
              a file, on all cores and pinned to 2 CPUs, each run after removing its
              output and sync. Targets: at most 1.05 x cat and 16 MiB; at most 1.15 x
              cat on 2 CPUs.
  clean       `sequr --check bench-1500M.x4` (no finding) against cat, on 1, 4 and all
              cores. Targets: at most 0.8 x cat on 4 cores or more, at most 16 MiB.
  fix-tree    `sequr --fix .` over a copy of the published tree in which one file in
              seven has a stale ENDBIB count, against `sequr --check .` of the same
              tree, each on a fresh copy, in alternating rounds (the baseline too,
              shown and not held to the target). Target: at most 1.5 x the check.
  fix-stale   `sequr --fix bench-1500M-stale.x4` (every line mended, the file replaced
              and flushed to the disk) against `cat` of it into a new file followed by
              `sync` of that file, each on a fresh copy, cat and every build (the
              baseline too) in alternating rounds. Targets: at most 1.2 x, at most
              16 MiB.

Every run must end with the status the input calls for (0 clean, 3 with findings) and
its summary must give the files and findings the input holds. --bin may be given more
than once, and --baseline BIN adds a build that is timed in the same rounds and shown,
not held to the targets (today's build against a rebuilt one): each row then also
gives its wall time as a ratio to the first build's.

Usage: bench_check.py --bin SEQUR [--bin SEQUR2] [--baseline BIN] [--only CASES]
                      [--runs N] [--tree-runs N] [--cores LIST] [--inputs DIR]
                      [--exfor DIR]
Exits 1 when a target is missed (after printing all figures) or a run is wrong.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

CASES = ("tree", "published", "stale", "stale-tree", "rewrite", "clean", "fix-tree", "fix-stale")
BIG = "bench-1500M.x4"
PUBLISHED = "bench-1500M-published.x4"
STALE = "bench-1500M-stale.x4"
BIG_BYTES = 3 << 29  # 1.5 GiB in the 80-column form
MIB_KIB = 1024


class Run:
    def __init__(self, status, wall, user, peak, err):
        self.status, self.wall, self.user, self.peak, self.err = status, wall, user, peak, err


def timed(cmd, cwd, out_path):
    """Runs cmd under /usr/bin/time, standard output into out_path (None: /dev/null)."""
    with tempfile.NamedTemporaryFile("r") as rep, tempfile.TemporaryFile("w+b") as err:
        full = ["/usr/bin/time", "-f", "%M %U", "-o", rep.name] + cmd
        with open(out_path or os.devnull, "wb") as out:
            start = time.perf_counter()
            status = subprocess.run(full, cwd=cwd, stdout=out, stderr=err,
                                    stdin=subprocess.DEVNULL).returncode
            wall = time.perf_counter() - start
        text = rep.read().split()
        err.seek(0)
        tail = err.read()[-4096:].decode("latin-1")
    peak, user = int(text[-2]), float(text[-1])
    return Run(status, wall, user, peak, tail)


WARM_BYTES = 5 << 29  # 2.5 GiB: more than the page cache a run of the large file takes


def warm_memory():
    """Touches WARM_BYTES of memory and lets it go. A virtual machine may hand memory that
    stays free for a while back to its host (free page reporting, 2 s after the pages are
    freed, on the machine of bench/README.md), and a page taken back from the host costs
    a fault there on its first use. The outputs removed before a run free as much as the
    run then takes: whether that memory was handed back by the time the run starts
    depended on how long the sync before it took, which depends on the run before it,
    and cat's copy of the large file took 0.52 s or 1.4 s by turns. Touched here, the
    memory every run takes is at hand alike."""
    block = bytearray(WARM_BYTES)
    for i in range(0, WARM_BYTES, 4096):
        block[i] = 1
    del block


class Command:
    """One command of a case: argv run in cwd (under taskset -c pin when pin), its
    standard output into out (None: /dev/null), the status it must end with and the
    summary line its error stream must end with (None: not looked at). out and the
    files it writes (writes) are removed and the disk synced before each run, so that
    none pays for deleting or writing back what an earlier run wrote, and then memory is
    warmed (warm_memory)."""

    def __init__(self, label, argv, cwd, status=0, summary=None, out=None, pin=None,
                 writes=()):
        self.label, self.cwd, self.status, self.summary, self.out = label, cwd, status, summary, out
        self.argv = (["taskset", "-c", pin] if pin else []) + argv
        self.written = ([out] if out else []) + list(writes)
        self.runs = []

    def remove_written(self):
        for path in self.written:
            if os.path.exists(path):
                os.unlink(path)

    def run(self):
        if self.written:
            self.remove_written()
            os.sync()
            warm_memory()
        r = timed(self.argv, self.cwd, self.out)
        if r.status != self.status:
            sys.exit("bench_check: %s: `%s` ended with status %d, expected %d\n%s"
                     % (self.label, " ".join(self.argv), r.status, self.status, r.err))
        if self.summary and self.summary not in r.err.splitlines()[-1:]:
            sys.exit("bench_check: %s: `%s` ended with %r, expected %r"
                     % (self.label, " ".join(self.argv), r.err[-200:], self.summary))
        return r

    def wall(self):
        return statistics.median(r.wall for r in self.runs)

    def user(self):
        return statistics.median(r.user for r in self.runs)

    def peak(self):
        return max(r.peak for r in self.runs)


def measure(commands, runs, warm_up=True):
    """Runs the commands in rounds, forwards and backwards in turn, the first round a
    warm-up (the inputs in the page cache) when warm_up; removes their outputs after."""
    for r in range(runs + (1 if warm_up else 0)):
        order = commands if r % 2 == 0 else commands[::-1]
        for c in order:
            result = c.run()
            if r > 0 or not warm_up:
                c.runs.append(result)
    for c in commands:
        c.remove_written()


class Report:
    """The figures and the targets, PASS or MISS."""

    def __init__(self):
        self.verdicts = []

    def table(self, title, head, rows):
        print("\n%s\n\n| %s |\n|%s" % (title, " | ".join(head), "---|" * len(head)))
        for row in rows:
            print("| %s |" % " | ".join(row))
        sys.stdout.flush()

    def target(self, what, value, limit, unit):
        ok = value <= limit
        self.verdicts.append("%s %s: %.2f%s, target at most %g%s"
                             % ("PASS" if ok else "MISS", what, value, unit, limit, unit))
        return ok

    def close(self):
        print()
        for v in self.verdicts:
            print(v)
        return any(v.startswith("MISS") for v in self.verdicts)


def tree_files(tree):
    """The tree's .x4 files, relative to it, in the walk's order: a folder's files in
    byte order of their names, then its subfolders."""
    names = []

    def walk(rel):
        here = os.path.join(tree, rel)
        entries = sorted(os.listdir(here), key=os.fsencode)
        dirs = [e for e in entries if os.path.isdir(os.path.join(here, e))
                and not os.path.islink(os.path.join(here, e))]
        names.extend(os.path.join(rel, e) for e in entries
                     if e.endswith(".x4") and os.path.isfile(os.path.join(here, e)))
        for d in dirs:
            walk(os.path.join(rel, d))
    walk("")
    return names


def pin_of(cores):
    return None if cores == "all" else "0-%d" % (int(cores) - 1)


def shown(cores):
    return str(os.cpu_count()) if cores == "all" else cores


def mib(kib):
    return "%.1f MiB" % (kib / MIB_KIB)


def against_cat(ctx, name, label, cwd, check_argv, cat_argv, status, summary, core_list,
                runs):
    """Each build's command against cat on each core count; returns {cores: [commands
    of the builds..., cat]} after printing the table."""
    rows, out = [], {}
    cat_out = os.path.join(ctx.inputs, "bench-check-cat.out")
    for cores in core_list:
        pin = pin_of(cores)
        cmds = [Command("%s %s" % (name, b), [path] + check_argv, cwd, status, summary,
                        pin=pin) for b, path in ctx.bins]
        cat = Command(name + " cat", ["cat"] + cat_argv, cwd, out=cat_out, pin=pin)
        measure(cmds + [cat], runs)
        for c, (b, _) in zip(cmds, ctx.bins):
            rows.append([shown(cores), b, "%.3f s" % c.wall(), "%.3f s" % cat.wall(),
                         "%.2f x" % (c.wall() / cat.wall()), "%.2f s" % c.user(),
                         mib(c.peak()), "%.2f x" % (c.wall() / cmds[0].wall())])
        out[cores] = cmds + [cat]
    ctx.report.table(label, ["cores", "build", "sequr", "cat", "/ cat", "user", "peak RSS",
                             "/ first build"], rows)
    return out


def held(ctx):
    """The indexes of the builds held to the targets (all but the baseline)."""
    return [i for i, (b, _) in enumerate(ctx.bins) if b != "baseline"]


def case_tree(ctx):
    tree = os.path.join(ctx.inputs, "tree")
    ctx.make_tree("published")
    files = tree_files(tree)
    label = "published tree: %d files, %d bytes" % (
        len(files), sum(os.path.getsize(os.path.join(tree, f)) for f in files))
    summary = "sequr: %d files checked, 0 would change, 0 findings, 0 refused" % len(files)
    res = against_cat(ctx, "tree", label, tree, ["--check", "."], files, 0, summary,
                      ctx.cores, ctx.runs)
    limits = {"1": 1.0, "4": 0.5, "all": 0.5}
    for i in held(ctx):
        b = ctx.bins[i][0]
        for cores, cmds in res.items():
            ratio = cmds[i].wall() / cmds[-1].wall()
            if cores in limits:
                ctx.report.target("tree, %s, %s cores: wall / cat" % (b, shown(cores)),
                                  ratio, limits[cores], " x")
            ctx.report.target("tree, %s, %s cores: peak RSS" % (b, shown(cores)),
                              cmds[i].peak() / MIB_KIB, 128, " MiB")
        if "4" in res and "all" in res:
            ctx.report.target("tree, %s: wall on all cores / on 4" % b,
                              res["all"][i].wall() / res["4"][i].wall(), 1.0, " x")


def case_published(ctx):
    """On 1 CPU all the threads of a run share one processor's caches, so its user time
    is the work of its records alone. On all cores the rewrite's user time also holds
    the cost of its output blocks passing between processors, which moves with where
    the host puts the threads (0.43-0.74 s for one build and input within a minute):
    shown, not held."""
    ctx.make_inputs(BIG, PUBLISHED)
    facts = {n: ctx.facts(n) for n in (BIG, PUBLISHED)}
    placements = (("1", pin_of("1")), ("all", None))
    rows, cmds = [], []
    for b, path in ctx.bins:
        for cores, pin in placements:
            for mode in ("check", "rewrite"):
                for name in (BIG, PUBLISHED):
                    label = (b, cores, mode, name)
                    if mode == "check":
                        summary = "sequr: 1 file checked, 0 would change, 0 findings, 0 refused"
                        c = Command(label, [path, "--check", name], ctx.inputs, 0, summary,
                                    pin=pin)
                    else:
                        c = Command(label, [path, name], ctx.inputs, 0,
                                    out=os.path.join(ctx.inputs, name + ".console"), pin=pin,
                                    writes=[os.path.join(ctx.inputs, name + ".sqr")])
                    cmds.append(c)
    measure(cmds, ctx.runs)
    by = {c.label: c for c in cmds}
    for b, _ in ctx.bins:
        for cores, _ in placements:
            for mode in ("check", "rewrite"):
                per = {n: by[(b, cores, mode, n)].user() / facts[n]["records"]
                       for n in (BIG, PUBLISHED)}
                ratio = per[PUBLISHED] / per[BIG] if per[BIG] else float("inf")
                for n in (BIG, PUBLISHED):
                    c = by[(b, cores, mode, n)]
                    rows.append([shown(cores), b, mode, n, "%.3f s" % c.wall(),
                                 "%.2f s" % c.user(), "%.1f ns" % (per[n] * 1e9), mib(c.peak()),
                                 "%.2f x" % ratio if n == PUBLISHED else ""])
                if b != "baseline" and (cores == "1" or mode == "check"):
                    ctx.report.target("published / 80-column, %s, %s, %s cores: user CPU per "
                                      "record" % (b, mode, shown(cores)), ratio, 1.15, " x")
    ctx.report.table("the whole library as one file: %d records; %s %d bytes, %s %d bytes"
                     % (facts[BIG]["records"], BIG, facts[BIG]["bytes"], PUBLISHED,
                        facts[PUBLISHED]["bytes"]),
                     ["cores", "build", "mode", "input", "wall", "user", "user / record",
                      "peak RSS", "published / 80"], rows)


def case_stale(ctx):
    ctx.make_inputs(STALE)
    f = ctx.facts(STALE)
    summary = "sequr: 1 file checked, 1 would change, %d findings, 0 refused" % (f["records"] - 1)
    res = against_cat(ctx, "stale", "every line a finding: %s, %d bytes, %d records"
                      % (STALE, f["bytes"], f["records"]), ctx.inputs, ["--check", STALE],
                      [STALE], 3, summary, ctx.cores, ctx.runs)
    for i in held(ctx):
        b = ctx.bins[i][0]
        for cores, cmds in res.items():
            if cores == "all" or int(cores) >= 4:
                ctx.report.target("stale file, %s, %s cores: wall / cat" % (b, shown(cores)),
                                  cmds[i].wall() / cmds[-1].wall(), 1.0, " x")
            ctx.report.target("stale file, %s, %s cores: peak RSS" % (b, shown(cores)),
                              cmds[i].peak() / MIB_KIB, 16, " MiB")


def case_stale_tree(ctx):
    tree = os.path.join(ctx.inputs, "stale-tree")
    ctx.make_tree("stale")
    files = tree_files(tree)
    per = ctx.facts_of(tree + ".json")
    records = os.path.getsize(os.path.join(tree, files[0])) // 81
    summary = "sequr: %d files checked, %d would change, %d findings, 0 refused" % (
        len(files), len(files), len(files) * (records - 1))
    rows = []
    for cores in ctx.cores:
        cmds = [Command("stale-tree %s" % b, [path, "--check", "."], tree, 3, summary,
                        pin=pin_of(cores)) for b, path in ctx.bins]
        measure(cmds, ctx.tree_runs, warm_up=False)
        for c, (b, _) in zip(cmds, ctx.bins):
            rows.append([shown(cores), b, "%.1f s" % c.wall(), "%.1f s" % c.user(), mib(c.peak())])
            if b != "baseline":
                ctx.report.target("stale tree, %s, %s cores: peak RSS" % (b, shown(cores)),
                                  c.peak() / MIB_KIB, 128, " MiB")
    ctx.report.table("every line a finding, over a tree: %d files, %d bytes, %d runs each"
                     % (len(files), per["bytes"], ctx.tree_runs),
                     ["cores", "build", "sequr --check", "user", "peak RSS"], rows)


def case_rewrite(ctx):
    ctx.make_inputs(BIG)
    sqr = os.path.join(ctx.inputs, BIG + ".sqr")
    rows = []
    for cores, pin, limit in (("all", None, 1.05), ("2", "0-1", 1.15)):
        cmds = [Command("rewrite %s" % b, [path, BIG], ctx.inputs, 0,
                        out=os.path.join(ctx.inputs, BIG + ".console"), pin=pin, writes=[sqr])
                for b, path in ctx.bins]
        cat = Command("rewrite cat", ["cat", BIG], ctx.inputs,
                      out=os.path.join(ctx.inputs, "bench-check-cat.out"), pin=pin)
        measure(cmds + [cat], ctx.runs)
        for c, (b, _) in zip(cmds, ctx.bins):
            ratio = c.wall() / cat.wall()
            rows.append([shown(cores), b, "%.3f s" % c.wall(), "%.3f s" % cat.wall(),
                         "%.2f x" % ratio, "%.2f s" % c.user(), mib(c.peak()),
                         "%.2f x" % (c.wall() / cmds[0].wall())])
            if b != "baseline":
                ctx.report.target("rewrite, %s, %s cores: wall / cat" % (b, shown(cores)),
                                  ratio, limit, " x")
                ctx.report.target("rewrite, %s, %s cores: peak RSS" % (b, shown(cores)),
                                  c.peak() / MIB_KIB, 16, " MiB")
    ctx.report.table("rewrite of %s, %d bytes (output and cat's copy removed and synced "
                     "before each run)" % (BIG, ctx.facts(BIG)["bytes"]),
                     ["cores", "build", "sequr", "cat", "/ cat", "user", "peak RSS",
                      "/ first build"], rows)


def case_clean(ctx):
    ctx.make_inputs(BIG)
    summary = "sequr: 1 file checked, 0 would change, 0 findings, 0 refused"
    res = against_cat(ctx, "clean", "no finding: %s, %d bytes" % (BIG, ctx.facts(BIG)["bytes"]),
                      ctx.inputs, ["--check", BIG], [BIG], 0, summary, ctx.cores, ctx.runs)
    for i in held(ctx):
        b = ctx.bins[i][0]
        for cores, cmds in res.items():
            if cores == "all" or int(cores) >= 4:
                ctx.report.target("clean file, %s, %s cores: wall / cat" % (b, shown(cores)),
                                  cmds[i].wall() / cmds[-1].wall(), 0.8, " x")
            ctx.report.target("clean file, %s, %s cores: peak RSS" % (b, shown(cores)),
                              cmds[i].peak() / MIB_KIB, 16, " MiB")


def fresh_copy(src, dst):
    """dst made anew as a copy of src (a file or a tree), its pages written back, so
    that a fix works on files of its own and pays for no earlier write; then memory is
    warmed (warm_memory)."""
    if os.path.isdir(dst):
        shutil.rmtree(dst)
    elif os.path.exists(dst):
        os.unlink(dst)
    (shutil.copytree if os.path.isdir(src) else shutil.copyfile)(src, dst)
    os.sync()
    warm_memory()


def timed_on_copies(cmd, src, dst, cwd, runs, status):
    """cmd timed runs times after a warm-up, each on a fresh copy of src at dst."""
    results = []
    for r in range(runs + 1):
        fresh_copy(src, dst)
        res = timed(cmd, cwd, None)
        if res.status != status:
            sys.exit("bench_check: `%s` ended with status %d, expected %d\n%s"
                     % (" ".join(cmd), res.status, status, res.err))
        if r > 0:
            results.append(res)
    return results


def stale_seventh(tree, out):
    """A copy of the published tree in which one file in seven has a stale ENDBIB count."""
    if os.path.isdir(out):
        shutil.rmtree(out)
    shutil.copytree(tree, out)
    for i, rel in enumerate(tree_files(out)):
        if i % 7 != 0:
            continue
        path = os.path.join(out, rel)
        with open(path, "rb") as f:
            lines = f.read().split(b"\n")
        for k, line in enumerate(lines):
            if line.startswith(b"ENDBIB"):
                lines[k] = b"ENDBIB                1"
                break
        with open(path, "wb") as f:
            f.write(b"\n".join(lines))


def case_fix_tree(ctx):
    ctx.make_tree("published")
    stale = os.path.join(ctx.inputs, "tree-seventh")
    stale_seventh(os.path.join(ctx.inputs, "tree"), stale)
    work = os.path.join(ctx.inputs, "tree-fixing")
    # Each build's fix and check of the same stale tree, each on a fresh copy, in rounds
    # that alternate their order after a warm-up round, so that the fix and the check it
    # is held to run side by side under the same load. With --fix-floor, the floor of the
    # fix (its writing, flushing and renaming alone) runs in the same rounds.
    runs = {(b, mode): [] for b, _ in ctx.bins for mode in ("fix", "check")}
    plan = [(b, path, mode) for b, path in ctx.bins for mode in ("fix", "check")]
    if ctx.args.fix_floor:
        listed = os.path.join(ctx.inputs, "tree-seventh.list")
        with open(listed, "w") as f:
            f.writelines(rel + "\n" for i, rel in enumerate(tree_files(stale)) if i % 7 == 0)
        floor = ["sh", "-c", 'exec "$0" < "$1"', os.path.abspath(ctx.args.fix_floor), listed]
        runs[("floor", "fix")] = []
        plan.append(("floor", None, "fix"))
    for r in range(ctx.runs + 1):
        for b, path, mode in (plan if r % 2 == 0 else plan[::-1]):
            fresh_copy(stale, work)
            res = timed(floor if b == "floor" else [path, "--" + mode, "."], work, None)
            want = 0 if mode == "fix" else 3
            if res.status != want:
                sys.exit("bench_check: `%s --%s .` ended with status %d, expected %d\n%s"
                         % (path, mode, res.status, want, res.err))
            if r > 0:
                runs[(b, mode)].append(res)
    rows = []
    first_check = None
    for b, _ in ctx.bins:
        fix = statistics.median(r.wall for r in runs[(b, "fix")])
        check = statistics.median(r.wall for r in runs[(b, "check")])
        if b != "baseline" and first_check is None:
            first_check = check
        rows.append([b, "%.3f s" % fix, "%.3f s" % check, "%.2f x" % (fix / check),
                     mib(max(r.peak for r in runs[(b, "fix")]))])
        if b != "baseline":
            ctx.report.target("fix of a tree with one file in 7 stale, %s: wall / check" % b,
                              fix / check, 1.5, " x")
    if ctx.args.fix_floor:
        floor_wall = statistics.median(r.wall for r in runs[("floor", "fix")])
        rows.append(["floor (fix_floor: write, syncfs, rename; no check)",
                     "%.3f s" % floor_wall, "%.3f s" % first_check,
                     "%.2f x" % (floor_wall / first_check),
                     mib(max(r.peak for r in runs[("floor", "fix")]))])
    shutil.rmtree(work, ignore_errors=True)
    ctx.report.table("the published tree with one file in 7 stale: fix against check",
                     ["build", "sequr --fix", "sequr --check", "/ check", "peak RSS"], rows)


def case_fix_stale(ctx):
    ctx.make_inputs(STALE)
    src = os.path.join(ctx.inputs, STALE)
    work = os.path.join(ctx.inputs, "fixing.x4")
    copy = os.path.join(ctx.inputs, "copied.x4")
    # cat and every build (the baseline too) in alternating rounds after a warm-up, each
    # run on a fresh copy: the figures side by side.
    cmds = [("cat", ["sh", "-c", 'cat "$1" > "$2" && sync "$2"', "sh", src, copy], copy)]
    cmds += [(b, [path, "--fix", "fixing.x4"], work) for b, path in ctx.bins]
    results = {label: [] for label, _, _ in cmds}
    for r in range(ctx.runs + 1):
        order = cmds if r % 2 == 0 else cmds[::-1]
        for label, cmd, dst in order:
            fresh_copy(src, dst)
            res = timed(cmd, ctx.inputs, None)
            if res.status != 0:
                sys.exit("bench_check: `%s` ended with status %d, expected 0\n%s"
                         % (" ".join(cmd), res.status, res.err))
            if r > 0:
                results[label].append(res)
    cat_wall = statistics.median(r.wall for r in results["cat"])
    rows = []
    for i, (b, _) in enumerate(ctx.bins):
        fix = statistics.median(r.wall for r in results[b])
        peak = max(r.peak for r in results[b])
        walls = ", ".join("%.2f" % r.wall for r in results[b])
        rows.append([b, "%.3f s (%s)" % (fix, walls), "%.3f s" % cat_wall,
                     "%.2f x" % (fix / cat_wall), mib(peak)])
        if i in held(ctx):
            ctx.report.target("fix of the stale file, %s: wall / (cat and sync)" % b,
                              fix / cat_wall, 1.2, " x")
            ctx.report.target("fix of the stale file, %s: peak RSS" % b, peak / MIB_KIB, 16,
                              " MiB")
    for p in (work, copy):
        if os.path.exists(p):
            os.unlink(p)
    ctx.report.table("every line a finding, fixed in place: %s" % STALE,
                     ["build", "sequr --fix (each run)", "cat and sync", "/ cat and sync",
                      "peak RSS"], rows)


class Context:
    def __init__(self, args, here):
        self.args, self.here = args, here
        self.inputs = os.path.abspath(args.inputs)
        self.runs, self.tree_runs = args.runs, args.tree_runs
        self.cores = args.cores.split(",")
        self.bins = []
        if args.baseline:
            self.bins.append(("baseline", os.path.abspath(args.baseline)))
        for i, b in enumerate(args.bin):
            self.bins.append(("build %d" % (i + 1) if len(args.bin) > 1 else "build",
                              os.path.abspath(b)))
        self.report = Report()

    def exfor(self):
        return ["--exfor", self.args.exfor] if self.args.exfor else []

    def make_inputs(self, *names):
        forms = {BIG: "80", PUBLISHED: "published", STALE: "stale"}
        specs = ["%s=%d:%s" % (n, BIG_BYTES, forms[n]) for n in names]
        subprocess.run([sys.executable, os.path.join(self.here, "gen_input.py"), "--out",
                        self.inputs] + self.exfor() + specs, check=True)

    def make_tree(self, form):
        out = os.path.join(self.inputs, {"published": "tree", "stale": "stale-tree"}[form])
        subprocess.run([sys.executable, os.path.join(self.here, "gen_tree.py"), "--form", form,
                        "--out", out] + self.exfor(), check=True)

    def facts_of(self, path):
        with open(path) as f:
            return json.load(f)

    def facts(self, name):
        return self.facts_of(os.path.join(self.inputs, name + ".json"))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description="Times sequr --check against cat.")
    ap.add_argument("--bin", action="append", required=True, help="a sequr to time (repeatable)")
    ap.add_argument("--baseline", help="a sequr timed and shown, not held to the targets")
    ap.add_argument("--only", default=",".join(CASES), help="comma-separated: " + ",".join(CASES))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--tree-runs", type=int, default=1, help="runs of each stale-tree check")
    ap.add_argument("--cores", default="1,4,all",
                    help="comma-separated: all, or a number of cores to pin to")
    ap.add_argument("--inputs", default=os.path.join(root, "build", "bench"))
    ap.add_argument("--exfor", help="the entries (gen_input.py's default otherwise)")
    ap.add_argument("--fix-floor", help="bench/fix_floor, timed beside the fix of a tree")
    args = ap.parse_args()
    only = args.only.split(",")
    unknown = [c for c in only if c not in CASES]
    if unknown:
        sys.exit("bench_check: no case %s (cases: %s)" % (", ".join(unknown), ", ".join(CASES)))
    ctx = Context(args, here)
    print("machine: %d cores (nproc), load average %.1f; %d rounds after a warm-up"
          % (os.cpu_count(), os.getloadavg()[0], args.runs))
    for b, path in ctx.bins:
        print("%s: %s" % (b, path))
    for case in CASES:
        if case in only:
            globals()["case_" + case.replace("-", "_")](ctx)
    print("\nload average after: %.1f" % os.getloadavg()[0])
    sys.exit(1 if ctx.report.close() else 0)


if __name__ == "__main__":
    main()
