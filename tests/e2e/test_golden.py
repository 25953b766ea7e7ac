#!/usr/bin/env python3
"""Golden runs of the built sequr binary: each small input of tests/data/golden/<case>/
is re-sequenced in a fresh directory and the output file, the console bytes, the error
stream, the exit status and the scratch file left behind are compared with the case's
expected files.

Usage: test_golden.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)

A case directory holds in.x4 (absent: the input file does not exist), expected.console,
expected.status, expected.output (absent: no output file may be created),
expected.stderr (absent: nothing may be written to the error stream) and
expected.scratch (present only when the run ends inside a section). The expected files
hold YYYYMMDD for the run date number and DD-Mmm-YYYY for the banner's run date.
"""
import difflib
import os
import subprocess
import sys
import tempfile
import time

import launcher

# What each case shows; every directory of tests/data/golden must be listed here.
CASES = {
    "trans": "TRANS transmission: header and closing records, BIB/COMMON/DATA recounts, "
             "empty BIB section, flags, tab expansion, input columns 67-79 ignored",
    "entry_first": "input begins with ENTRY: TRANS header, only the output label, "
                   "ENDLIB in the input becomes ENDTRANS",
    "crlf": "the entry_first input with CR LF line ends reads alike",
    "cr": "the entry_first input with CR line ends (an old editor's) reads alike",
    "lib": "LIB transmission closed by ENDLIB",
    "archive_endtrans": "ARCHIVE transmission closed by ENDTRANS: the closing record "
                        "is ENDARCHIVE",
    "request_noclose": "REQUEST transmission without a closing record: ENDREQUEST built "
                       "on the ENDENTRY record",
    "no_entry": "a transmission record and its closing record only",
    "no_entry_eof": "a transmission record alone: the closing record is built on it",
    "noentry": "NOENTRY record counted, shown and numbered like an ENTRY record",
    "nosubent_nobib": "NOSUBENT between subentries; NOBIB, NOCOMMON, NODATA rewritten",
    "dates": "date completion: blank, six-digit, eight-digit and seven-digit dates",
    "wide_data": "DATA section of 19 fields in rows of four lines, with the warning",
    "fmt_trans": "format error: a second transmission record",
    "fmt_entry": "format error: SUBENT where an entry is expected",
    "fmt_subent": "format error: ENTRY right after NOENTRY",
    "fmt_bib": "format error: COMMON where BIB or NOBIB is expected",
    "fmt_common": "format error: COMMON record with a letter in its N1 field",
    "fmt_data": "format error: subentry 002 without DATA or NODATA",
    "fmt_endsubent": "format error: subentry 001 with a DATA section",
    "eof_subent": "format error: the input ends after ENDSUBENT",
    "eof_bib": "the input ends inside a BIB section: the scratch file stays",
    "eof_data": "the input ends inside a DATA section: the scratch file stays",
    "bad_subent": "malformed subentry number: status 4, the SUBENT record not written",
    "empty": "empty input: the empty-file message, an empty output file, status 0",
    "no_input": "input file missing: status 2, no file created",
}

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
INPUT = "in.x4"
OUTPUT = INPUT + ".sqr"
SCRATCH = OUTPUT + "_"


def run_date():
    """The run date in the process's time zone: (date number, banner text)."""
    t = time.localtime()
    return ("%04d%02d%02d" % (t.tm_year, t.tm_mon, t.tm_mday),
            "%02d-%s-%04d" % (t.tm_mday, MONTHS[t.tm_mon - 1], t.tm_year))


def with_date(data, date):
    return data.replace(b"YYYYMMDD", date[0].encode()).replace(b"DD-Mmm-YYYY", date[1].encode())


def read(path):
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def run_binary(binary, input_bytes):
    """Runs binary with the argument in.x4 in a fresh directory. Returns the run's
    results and the date it ran on; reruns when the date changed during a run."""
    for _ in range(3):
        with tempfile.TemporaryDirectory() as tmp:
            if input_bytes is not None:
                with open(os.path.join(tmp, INPUT), "wb") as f:
                    f.write(input_bytes)
            before = run_date()
            proc = subprocess.run(launcher.command(binary, [INPUT]), cwd=tmp,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=120)
            after = run_date()
            if before != after:
                continue
            return before, {
                "status": proc.returncode,
                "stdout": launcher.console(proc.stdout),
                "stderr": launcher.console(proc.stderr),
                "input": read(os.path.join(tmp, INPUT)),
                "output": read(os.path.join(tmp, OUTPUT)),
                "scratch": read(os.path.join(tmp, SCRATCH)),
                "files": sorted(os.listdir(tmp)),
            }
    raise RuntimeError("the date kept changing during the runs")


def diff(what, expected, actual, limit=40):
    """Lines of a readable diff; '|' marks each line end so trailing blanks show."""
    def lines(data):
        if data is None:
            return ["<no file>"]
        return [l + "|" for l in data.decode("latin-1").split("\n")]
    out = list(difflib.unified_diff(lines(expected), lines(actual), "expected " + what,
                                    "actual " + what, lineterm="", n=1))
    if len(out) > limit:
        out = out[:limit] + ["... (%d more diff lines)" % (len(out) - limit)]
    return out


def check(binary, name, case):
    """Runs one case; returns the list of failure lines (empty when it passed)."""
    date, got = run_binary(binary, case["input"])
    problems = []
    if got["status"] != case["status"]:
        problems.append("exit status %d, expected %d" % (got["status"], case["status"]))
    console = with_date(case["console"], date)
    if got["stdout"] != console:
        problems += ["console differs:"] + diff("console", console, got["stdout"])
    if got["stderr"] != (case["stderr"] or b""):
        problems.append("error stream %r, expected %r" % (got["stderr"], case["stderr"] or b""))
    output = None if case["output"] is None else with_date(case["output"], date)
    if got["output"] != output:
        problems += ["output file differs:"] + diff(OUTPUT, output, got["output"])
    if got["scratch"] != case["scratch"]:
        problems += ["scratch file differs:"] + diff(SCRATCH, case["scratch"], got["scratch"])
    if got["input"] != case["input"]:
        problems.append("the input file changed")
    files = {INPUT} if case["input"] is not None else set()
    if case["output"] is not None:
        files.add(OUTPUT)
    if case["scratch"] is not None:
        files.add(SCRATCH)
    if set(got["files"]) != files:
        problems.append("files left: %s, expected %s" % (got["files"], sorted(files)))
    return problems


def load(case_dir):
    def part(name):
        return read(os.path.join(case_dir, name))
    return {
        "input": part(INPUT),
        "output": part("expected.output"),
        "console": part("expected.console"),
        "status": int(part("expected.status")),
        "scratch": part("expected.scratch"),
        "stderr": part("expected.stderr"),
    }


def out(text, entry, sub, seq, flag=" "):
    """One output record as the record writer lays it out."""
    def field(v, w):
        s = str(v)
        return s.rjust(w) if len(s) <= w else "*" * w
    return text.ljust(66) + entry + field(sub, 3) + field(seq, 5) + flag + "\n"


def kw(key, n1="", n2=""):
    """A keyword record: key in columns 1-10, N1 right-justified in 12-22, N2 in 23-33."""
    return key.ljust(11) + n1.rjust(11) + n2.rjust(11)


def sequence_overflow_case():
    """A subentry of 100 007 records: from sequence number 100000 on, columns 75-79
    hold asterisks, with one warning at the SUBENT record; the counts themselves still
    fit their 8-column fields."""
    bib = ["X" if i % 2 == 0 else "           y" for i in range(100000)]
    lines = ([kw("ENTRY", "12345", "20100105"), kw("SUBENT", "12345001", "20100105"),
              kw("BIB", "1", "1")] + bib +
             [kw("ENDBIB", "1"), kw("NOCOMMON", "0", "0"), kw("ENDSUBENT", "1"),
              kw("ENDENTRY", "1")])
    e = "12345"
    expected = [out(kw("TRANS", "", "YYYYMMDD"), "10000", 0, 0),
                out(lines[0], e, 0, 1), out(lines[1], e, 1, 1),
                out(kw("BIB", "50000", "100000"), e, 1, 2)]
    expected += [out(text, e, 1, 3 + i) for i, text in enumerate(bib)]
    expected += [out(kw("ENDBIB", "100000", "0"), e, 1, 100003),
                 out(kw("NOCOMMON", "0", "0"), e, 1, 100004),
                 out(kw("ENDSUBENT", "100003", "0"), e, 1, 99999),
                 out(kw("ENDENTRY", "1", "0"), e, 999, 99999),
                 out(kw("ENDTRANS", "1", "0"), "Z9999", 999, 99999)]
    console = (b"\n SEQUR (Version 2010-04-08) run on DD-Mmm-YYYY\n " + b"-" * 41 + b"\n"
               b" Default input file: in.x4\n\n Input file specs------>  Input file: in.x4\n"
               b" Default output file: in.x4.sqr\n\n"
               b" Output file specs----->  Output file: in.x4.sqr\n"
               b" ---OK:TNAM=in.x4.sqr_\n"
               b" Output file labeled\n  " + kw("TRANS", "", "YYYYMMDD").encode() + b"\n\n 12345\n")
    stderr = (b"sequr: in.x4:2: warning: sequence numbers of subentry 12345001 pass 99999 "
              b"and are written as *****\n")
    return {"input": "".join(l + "\n" for l in lines).encode(),
            "output": "".join(expected).encode(), "console": console, "status": 0,
            "scratch": None, "stderr": stderr}


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    golden = os.path.join(sys.argv[2], "golden")
    on_disk = sorted(d for d in os.listdir(golden) if os.path.isdir(os.path.join(golden, d)))
    passed = failed = 0
    if on_disk != sorted(CASES):
        print("FAIL case table: directories %s, table %s" % (on_disk, sorted(CASES)))
        failed += 1
    cases = [(name, CASES[name], load(os.path.join(golden, name)))
             for name in CASES if name in on_disk]
    cases.append(("sequence_overflow", "sequence numbers past 99999 written as asterisks, "
                  "one warning",
                  sequence_overflow_case()))
    for name, what, case in cases:
        problems = check(binary, name, case)
        if problems:
            failed += 1
            print("FAIL %s (%s)" % (name, what))
            for p in problems:
                print("    " + p)
        else:
            passed += 1
            print("ok   %s" % name)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
