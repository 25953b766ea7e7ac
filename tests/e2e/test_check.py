#!/usr/bin/env python3
"""The check mode of the built sequr binary, `sequr --check PATH...`: the findings the
rule gives on variants of a real entry re-sequenced (stale, broken, tab, long line, CR,
truncated, blank count fields, identification columns, text after the closing record,
an input that begins with an entry), the walk's order over a tree, the exit status by
priority, located refusals, the summary line, and that nothing is written or created.

Usage: test_check.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import launcher
from test_faults import default_signals

BINARY = None
DATA = None
SECTION = 120000  # records of a DATA section longer than the check holds in memory
ENV = dict(os.environ, TZ="UTC0")


def run(args, cwd, prefix=()):
    proc = subprocess.run(list(prefix) + launcher.command(BINARY, args), cwd=cwd, env=ENV,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return (proc.returncode, launcher.console(proc.stdout).decode("latin-1"),
            launcher.console(proc.stderr).decode("latin-1"))


def snapshot(top):
    """Every entry under top with its size and modification time."""
    seen = {}
    for root, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(root, name)
            st = os.lstat(path)
            seen[os.path.relpath(path, top)] = (st.st_size, st.st_mtime_ns)
    return seen


class Check(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        shutil.copy(os.path.join(DATA, "exfor", "10232.x4"), os.path.join(cls.dir, "e.x4"))
        status, _, _ = run(["e.x4"], cls.dir)
        assert status == 0, status
        with open(os.path.join(cls.dir, "e.x4.sqr"), "rb") as f:
            cls.clean = f.read().split(b"\n")[:-1]  # 224 records, TRANS ... ENDTRANS
        os.unlink(os.path.join(cls.dir, "e.x4.sqr"))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def write(self, name, lines, ending=b"\n"):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(ending.join(lines) + (ending if lines else b""))
        return name

    def variant(self, **changes):
        """The clean file with lines (1-based) replaced: {line: bytes, or a function}."""
        lines = list(self.clean)
        for key, change in changes.items():
            i = int(key[1:]) - 1
            lines[i] = change(lines[i]) if callable(change) else change
        return lines

    def check(self, name, lines, ending=b"\n"):
        self.write(name, lines, ending)
        return run(["--check", name], self.dir)

    def test_finding_rule(self):
        today = time.strftime("%Y%m%d", time.gmtime())
        blank_n = lambda cols: lambda l: l[:cols[0] - 1] + b" " * (cols[1] - cols[0] + 1) + l[cols[1]:]
        cases = [
            ("clean", self.clean, b"\n", []),
            ("stale", self.variant(l4=lambda l: l[:22] + b"        999" + l[33:]), b"\n",
             ['4: columns 23-33 "        999" would be "         29"']),
            ("stale-ident", self.variant(l9=lambda l: l[:66] + b"10232001   99" + l[79:]), b"\n",
             ['9: columns 67-79 "10232001   99" would be "10232  1    7"']),
            ("blank-ident", self.variant(l9=lambda l: l[:66] + b" " * 13 + l[79:]), b"\n", []),
            ("flag", self.variant(l9=lambda l: l[:79] + b"X"), b"\n", []),
            ("crlf", self.clean, b"\r\n", []),
            ("cr", self.clean, b"\r", []),
            ("no-final-ending", [l + b"\n" for l in self.clean[:-1]] + [self.clean[-1]], b"", []),
            # Re-sequencing a transmission record alone writes its closing record alone.
            ("trans-alone", self.clean[:1], b"\n",
             ['1: columns 1-11 "TRANS      " would be "ENDTRANS   "; '
              'columns 23-33 "   %s" would be "   20     0"; '
              'columns 67-79 "10000  0    0" would be "Z9999  0    0"' % today]),
            ("long", self.variant(l7=lambda l: l + b"EXTRA"), b"\n",
             ["7: what follows column 80 would be dropped"]),
            ("truncated", self.clean[:-1], b"\n",
             ['223: the closing record "ENDTRANS             1          0" would follow']),
            # A blank count that re-sequencing fills with 0 is no change; one it fills
            # with another number is.
            ("blank-zero", self.variant(l34=blank_n((23, 33)), l36=blank_n((23, 33)),
                                        l35=blank_n((12, 33))), b"\n", []),
            ("blank-count", self.variant(l34=blank_n((12, 22))), b"\n",
             ['34: columns 12-22 "           " would be "         29"']),
            ("blank-date", self.variant(l2=blank_n((23, 33))), b"\n",
             ['2: columns 23-33 "           " would be "   %s"' % today]),
            ("rest", self.clean + [b"", b"  \t ", b"junk"], b"\n",
             ["227: what follows the closing record would be dropped"]),
            ("rest-blank", self.clean + [b"", b"  \t "], b"\n", []),
            ("trans-line", self.variant(l1=b"TRANS\t  9999"), b"\n", []),
            ("entry-first", [l[:66].rstrip() for l in self.clean[1:-1]], b"\n", []),
            ("entry-first-closed", self.clean[1:], b"\n", []),
            ("empty", [], b"\n", []),
        ]
        for name, lines, ending, expected in cases:
            with self.subTest(name=name):
                status, out, err = self.check(name + ".x4", lines, ending)
                want = ["%s.x4:%s" % (name, f) for f in expected]
                self.assertEqual(out.splitlines(), want, err)
                self.assertEqual(status, 3 if expected else 0, err)
                self.assertTrue(err.endswith(" refused\n"), err)

    def test_published_lines(self):
        """The published form (lines trimmed, no columns 67-80): a line of a section that
        stays is no finding; one whose length looks the same but whose record is not the
        line as it stands (a tab, text in columns 67-79, more than 80 columns) is told at
        its own line, among lines that stay."""
        pub = [l[:66].rstrip() for l in self.clean]
        ident = lambda i: lambda l: l.ljust(66) + i
        cases = [
            ("pub-clean", {}, []),
            ("pub-tab", {"l12": lambda l: l.replace(b"   ", b"\t", 1)}, ["12: columns 1-11 "]),
            ("pub-tab-last", {"l6": lambda l: l + b"\t"}, ["6: columns 34-44 "]),
            ("pub-ident", {"l6": ident(b"10232  1    9")},
             ['6: columns 67-79 "10232  1    9" would be "10232  1    4"']),
            ("pub-ident-same", {"l7": ident(b"10232  1    5")}, []),
            ("pub-flag", {"l8": lambda l: l.ljust(79) + b"X"}, []),  # the record keeps it
            ("pub-long", {"l10": lambda l: l.ljust(81) + b"Z"},
             ["10: what follows column 80 would be dropped"]),
            # Findings far into sections of lines that stay keep their own line numbers.
            ("pub-mixed", {"l5": lambda l: l + b"\t", "l31": ident(b"10232  1   28"),
                           "l151": lambda l: l.ljust(90), "l156": ident(b"10232  4   99")},
             ["5: columns 56-66 ", '31: columns 67-79 "10232  1   28" would be "10232  1   29"',
              "151: what follows column 80 would be dropped",
              '156: columns 67-79 "10232  4   99" would be "10232  4   36"']),
        ]
        for name, changes, expected in cases:
            with self.subTest(name=name):
                lines = list(pub)
                for key, change in changes.items():
                    lines[int(key[1:]) - 1] = change(lines[int(key[1:]) - 1])
                status, out, err = self.check(name + ".x4", lines)
                got = out.splitlines()
                self.assertEqual(len(got), len(expected), out)
                for line, begins in zip(got, expected):
                    self.assertTrue(line.startswith("%s.x4:%s" % (name, begins)), line)
                self.assertEqual(status, 3 if expected else 0, err)

    def test_finding_rule_where_the_file_stops(self):
        """A file that ends inside an entry is refused at its last line, which then gets
        no finding; re-sequencing a file of only its transmission record writes the
        closing record alone; text past column 80 after the closing record is dropped."""
        stale = lambda l: l[:66] + b"99999  9    9" + l[79:]
        cases = [
            # name, lines, status, the beginnings of the findings, a located diagnostic
            ("cut-stale", self.variant(l36=stale)[:36], 1, [],
             "36: end of input where SUBENT, NOSUBENT or ENDENTRY was expected"),
            ("trans-only", self.clean[:1], 3, ["1: "], None),
            ("rest-far", self.clean + [b" " * 90 + b"JUNK"], 3,
             ["225: what follows the closing record would be dropped"], None),
        ]
        for name, lines, want, expected, said in cases:
            with self.subTest(name=name):
                status, out, err = self.check(name + ".x4", lines)
                got = out.splitlines()
                self.assertEqual(len(got), len(expected), out)
                for line, begins in zip(got, expected):
                    self.assertTrue(line.startswith("%s.x4:%s" % (name, begins)), line)
                if said:
                    self.assertIn("sequr: %s.x4:%s" % (name, said), err)
                self.assertEqual(status, want, err)
        # The rewrite mode warns of what it leaves out there.
        status, _, err = run(["rest-far.x4"], self.dir)
        os.unlink(os.path.join(self.dir, "rest-far.x4.sqr"))
        self.assertEqual(status, 0, err)
        self.assertIn("sequr: rest-far.x4:225: warning: what follows the closing record of "
                      "line 224 is not in the output\n", err)

    def test_run_date(self):
        # One run date for every file, from --date, else SOURCE_DATE_EPOCH; a malformed
        # one ends the check before any file is read.
        self.write("d1.x4", self.variant(l2=lambda l: l[:22] + b" " * 11 + l[33:]))
        self.write("d2.x4", self.variant(l2=lambda l: l[:22] + b" " * 11 + l[33:]))
        cases = [
            (["--date", "2020-01-02"], {}, 3, "20200102"),
            (["--date=2020-01-02"], {"SOURCE_DATE_EPOCH": "0"}, 3, "20200102"),
            ([], {"SOURCE_DATE_EPOCH": "86400"}, 3, "19700102"),
            (["--date", "2020-13-01"], {}, 12, None),
            ([], {"SOURCE_DATE_EPOCH": "1e9"}, 12, None),
        ]
        for options, env, want_status, date in cases:
            with self.subTest(options=options, env=env):
                proc = subprocess.run(
                    launcher.command(BINARY, options + ["--check", "d1.x4", "d2.x4"]),
                    cwd=self.dir, env=dict(ENV, **env), stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
                out = launcher.console(proc.stdout).decode("latin-1")
                err = launcher.console(proc.stderr).decode("latin-1")
                self.assertEqual(proc.returncode, want_status, err)
                if date is None:
                    self.assertEqual(out, "")
                    self.assertNotIn("checked", err)
                    continue
                self.assertEqual(out.splitlines(), [
                    'd%d.x4:2: columns 23-33 "           " would be "   %s"' % (n, date)
                    for n in (1, 2)])

    def test_escaped_and_warned_findings(self):
        # A tab (expanded to the same blanks) is a change; a control byte is content,
        # shown escaped where what holds it would change.
        status, out, err = self.check("tab.x4", self.variant(
            l6=lambda l: b"\t" + l[8:], l8=lambda l: l[:40] + b"\x0c" + l[41:],
            l34=lambda l: l[:14] + b"\x0c" + l[15:]))
        self.assertEqual(status, 3)
        lines = out.splitlines()
        self.assertEqual(len(lines), 2, out)
        self.assertTrue(lines[0].startswith(
            'tab.x4:6: columns 1-11 "\\t    238U t" would be "           "; '), lines[0])
        self.assertEqual(lines[1], 'tab.x4:34: columns 12-22 "   \\x0c     29" would be '
                                   '"         29"')
        # Warnings keep their located form on standard error.
        status, out, err = self.check("long2.x4", self.variant(l7=lambda l: l + b"EXTRA"))
        self.assertIn("sequr: long2.x4:7: warning: line longer than 80 characters", err)

    def test_refusal_keeps_findings_before_its_line(self):
        lines = self.variant(l4=lambda l: l[:22] + b"        999" + l[33:],
                             l37=b"BIB")
        status, out, err = self.check("broken.x4", lines)
        self.assertEqual(status, 1)
        self.assertEqual(out, 'broken.x4:4: columns 23-33 "        999" would be "         29"\n')
        self.assertIn("sequr: broken.x4:37: a BIB record where SUBENT, NOSUBENT or ENDENTRY "
                      "was expected (in entry 10232)\n", err)
        self.assertNotIn("Input file format error", out + err)
        self.assertTrue(err.endswith("sequr: 1 file checked, 1 would change, 1 finding, "
                                     "1 refused\n"), err)


class Tree(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def entry(self, stale=False, broken=False, bad_number=False):
        """Entry 10232 as published; stale: its BIB count wrong; broken: a BIB record
        where a SUBENT record belongs (line 36); bad_number: a subentry number that is
        not a number (line 36)."""
        with open(os.path.join(DATA, "exfor", "10232.x4"), "rb") as f:
            lines = f.read().split(b"\n")[:-1]
        if stale:
            lines[2] = lines[2][:22] + b"        999" + lines[2][33:]  # BIB, line 3
        if broken:
            lines[35] = b"BIB"
        if bad_number:
            lines[35] = b"SUBENT        10232X02   20201214"
        return b"\n".join(lines) + b"\n"

    def put(self, rel, data):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)

    def test_walk_order_and_nothing_written(self):
        for rel in ("t/b.x4", "t/a.x4", "t/C.x4", "t/10.x4", "t/sub/c.x4", "t/a_dir/d.x4",
                    "t/a_dir/deeper/e.x4", "t/z.txt", "t/x4", "other.txt"):
            self.put(rel, self.entry(stale=True))
        links = hasattr(os, "symlink") and not launcher.WINE
        if links:
            os.symlink("sub", os.path.join(self.dir, "t", "link.x4"))  # a directory: left out
            os.symlink("sub", os.path.join(self.dir, "t", "linkdir"))
        before = snapshot(self.dir)
        status, out, err = run(["--check", "t", "other.txt", "t/sub/"], self.dir)
        self.assertEqual(status, 3, err)
        names = [l.split(":")[0] for l in out.splitlines()]
        self.assertEqual(names, ["t/10.x4", "t/C.x4", "t/a.x4", "t/b.x4", "t/a_dir/d.x4",
                                 "t/a_dir/deeper/e.x4", "t/sub/c.x4", "other.txt",
                                 "t/sub/c.x4"])
        self.assertTrue(all(l.endswith(':3: columns 23-33 "        999" would be "         29"')
                            for l in out.splitlines()), out)
        self.assertEqual(err, "sequr: 9 files checked, 9 would change, 9 findings, 0 refused\n")
        self.assertEqual(snapshot(self.dir), before)
        # One worker gives the same output as many.
        if shutil.which("taskset") and not launcher.WINE:
            self.assertEqual(run(["--check", "t", "other.txt", "t/sub/"], self.dir,
                                 prefix=["taskset", "-c", "0"]), (status, out, err))

    def test_status_by_priority(self):
        self.put("clean.x4", self.entry())
        self.put("stale.x4", self.entry(stale=True))
        self.put("broken.x4", self.entry(broken=True))
        self.put("badnum.x4", self.entry(bad_number=True))
        cases = [
            (["clean.x4"], 0), (["clean.x4", "stale.x4"], 3),
            (["stale.x4", "broken.x4", "clean.x4"], 1),
            (["missing.x4", "broken.x4"], 2), (["badnum.x4", "missing.x4"], 4),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                status, _, err = run(["--check"] + args, self.dir)
                self.assertEqual(status, want, err)
        status, out, err = run(["--check", "missing.x4", "clean.x4"], self.dir)
        self.assertIn("sequr: missing.x4: open: ", err)
        self.assertTrue(err.endswith("sequr: 2 files checked, 0 would change, 0 findings, "
                                     "1 refused\n"), err)
        status, out, err = run(["--check"], self.dir)
        self.assertEqual((status, out), (2, ""))

    @unittest.skipIf(launcher.WINE or not hasattr(os, "mkfifo"), launcher.POSIX_ONLY)
    def test_fifo_read_once(self):
        """A FIFO is checked in one reading; one whose section outgrows the memory is refused."""
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        body = b"".join(b"%11.4E%11.4E\n" % (i, i) for i in range(SECTION))
        big = (b"ENTRY            30001   20100408\nSUBENT        30001001   20100408\n"
               b"NOBIB\nNOCOMMON\nENDSUBENT\nSUBENT        30001002   20100408\nNOBIB\n"
               b"NOCOMMON\nDATA                 2%11d\nEN         DATA\nMEV        MB\n"
               % SECTION + body + b"ENDDATA    %11d\nENDSUBENT\nENDENTRY\n" % (SECTION + 2))
        for data, want, words in ((self.entry(stale=True), 3, "would change"),
                                  (big, 12, "cannot be read a second time")):
            with self.subTest(want=want):
                status, out, err = self.through_fifo(fifo, data)
                self.assertEqual(status, want, err)
                self.assertIn(words, (out + err).decode())

    @staticmethod
    def through_fifo(fifo, data):
        """The check of data written into the FIFO fifo: status, output and errors."""
        writer = subprocess.Popen(["sh", "-c", 'cat > "$1"', "sh", fifo], stdin=subprocess.PIPE)
        proc = subprocess.Popen(launcher.command(BINARY, ["--check", fifo]),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            writer.stdin.write(data)
            writer.stdin.close()
        except BrokenPipeError:
            pass
        out, err = proc.communicate(timeout=60)
        writer.kill()
        writer.wait()
        return proc.returncode, out, err

    @staticmethod
    def one_section(n):
        """An entry whose one DATA section holds n short records."""
        body = [b"%11.4E%11.4E" % (i, i) for i in range(n)]
        lines = ([b"ENTRY            30001   20100408", b"SUBENT        30001001   20100408",
                  b"NOBIB", b"NOCOMMON", b"ENDSUBENT", b"SUBENT        30001002   20100408",
                  b"NOBIB", b"NOCOMMON", b"DATA                 2%11d" % n,
                  b"EN         DATA", b"MEV        MB"] + body +
                 [b"ENDDATA    %11d" % (n + 2), b"ENDSUBENT", b"ENDENTRY"])
        return b"\n".join(lines) + b"\n"

    @unittest.skipIf(launcher.WINE or not hasattr(os, "mkfifo"), launcher.POSIX_ONLY)
    def test_stop_cuts_blocked_workers_short(self):
        """SIGINT ends a check whose workers wait on FIFOs that nobody writes, each of
        them blocked in its open."""
        fifos = []
        for i in range(6):
            fifos.append("f%d.x4" % i)
            os.mkfifo(os.path.join(self.dir, fifos[-1]))
        proc = subprocess.Popen(launcher.command(BINARY, ["--check"] + fifos), cwd=self.dir,
                                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, preexec_fn=default_signals())
        time.sleep(0.5)  # the workers reach their opens
        proc.send_signal(signal.SIGINT)
        try:
            out, err = proc.communicate(timeout=10)
        finally:
            proc.kill()
        self.assertEqual((proc.returncode, out, err), (-signal.SIGINT, b"", b""))

    def test_large_section_read_again(self):
        """A regular file whose section outgrows the memory is read a second time, and
        the lines after it are held again."""
        # About 8.2 MB of short lines: a file just under what the memory holds in records
        # of 81 bytes, with more lines than it holds.
        self.put("short.x4", self.one_section(356000))
        self.assertEqual(run(["short.x4"], self.dir)[0], 0)
        with open(os.path.join(self.dir, "short.x4.sqr"), "rb") as f:
            made = f.read().split(b"\n")[:-1]
        # Its records as re-sequencing makes them, their blank columns left off.
        self.put("short.x4", b"".join(rec[:66].rstrip() + b"\n" for rec in made))
        self.assertLess(os.path.getsize(os.path.join(self.dir, "short.x4")), 8388608)
        status, out, err = run(["--check", "short.x4"], self.dir)
        self.assertEqual((status, out), (0, ""), err)
        self.assertTrue(err.endswith("sequr: 1 file checked, 0 would change, 0 findings, "
                                     "0 refused\n"), err)
        self.put("big.x4", self.one_section(SECTION))
        status, _, err = run(["big.x4"], self.dir)
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.dir, "big.x4.sqr"), "rb") as f:
            clean = f.read().split(b"\n")[:-1]
        late = SECTION - 100  # a line past what the memory holds
        clean[late - 1] = clean[late - 1][:66] + b"30001  2    0 "
        clean[-3] = clean[-3][:66] + b"30001  299998" + clean[-3][79:]  # ENDSUBENT
        self.put("big2.x4", b"\n".join(clean) + b"\n")
        status, out, err = run(["--check", "big2.x4"], self.dir)
        self.assertEqual(status, 3, err)
        self.assertEqual(out, 'big2.x4:%d: columns 67-79 "30001  2    0" would be '
                              '"30001  2*****"\n'
                              'big2.x4:%d: columns 67-79 "30001  299998" would be '
                              '"30001  299999"\n' % (late, len(clean) - 2))


    @unittest.skipIf(launcher.WINE or not hasattr(os, "mkfifo"), launcher.POSIX_ONLY)
    def test_sequence_past_five_columns_in_published_lines(self):
        """Short lines that stay still count their sequence numbers: the subentry whose
        numbers pass 99999 is warned of, at its SUBENT line (a FIFO, whose check holds
        sections that long)."""
        fifo = os.path.join(self.dir, "fifo")
        os.mkfifo(fifo)
        n = 60000
        body = b"".join(b"%11.4E%11.4E\n" % (i, i) for i in range(n))
        data = (b"ENTRY            30001   20100408\nSUBENT        30001001   20100408\n"
                b"NOBIB\nNOCOMMON\nENDSUBENT\nSUBENT        30001002   20100408\nNOBIB\n"
                b"COMMON               2%11d\nEN         DATA\nMEV        MB\n" % n + body +
                b"ENDCOMMON  %11d\nDATA                 2%11d\nEN         DATA\n"
                b"MEV        MB\n" % (n + 2, n) + body +
                b"ENDDATA    %11d\nENDSUBENT\nENDENTRY\n" % (n + 2))
        status, out, err = self.through_fifo(fifo, data)
        self.assertEqual(status, 3, err)
        self.assertIn(b"sequr: %s:6: warning: sequence numbers of subentry 30001002 pass "
                      b"99999 and are written as *****\n" % fifo.encode(), err)


class Slices(unittest.TestCase):
    """A file of 64 MiB or more is checked in slices on the workers side by side: the
    findings, diagnostics and status are those of one worker reading it through."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        cls.plain = cls.made(False)
        cls.traps = cls.made(True)

    @classmethod
    def made(cls, traps):
        """Copies of entry 10232 with fresh numbers, over 64 MiB, as re-sequencing leaves
        them. traps: each with a line in a BIB section that looks like an ENTRY record,
        where the file may be cut: the slice before it then does not end between entries,
        and the file is read through from the slice before on."""
        with open(os.path.join(DATA, "exfor", "10232.x4"), "rb") as f:
            entry = f.read().split(b"\n")[:-1]
        if traps:
            at = entry.index(next(l for l in entry if l.startswith(b"SUBENT        10232004")))
            entry.insert(at + 2, b"ENTRY      a text line of a BIB section")
        copies = (66 << 20) // (81 * len(entry)) + 1
        with open(os.path.join(cls.dir, "big.x4"), "wb") as f:
            f.write(b"TRANS             9999   20100408\n")
            for i in range(copies):
                code = b"%05d" % (10000 + i)
                f.write(b"\n".join(entry).replace(b"10232", code) + b"\n")
        status, _, err = run(["big.x4"], cls.dir)
        assert status == 0, err
        with open(os.path.join(cls.dir, "big.x4.sqr"), "rb") as f:
            clean = f.read().split(b"\n")[:-1]
        os.unlink(os.path.join(cls.dir, "big.x4.sqr"))
        return clean

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def both(self, name, lines):
        """The check with one worker and with all of them; they must agree."""
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(b"\n".join(lines) + b"\n")
        many = run(["--check", name], self.dir)
        if shutil.which("taskset") and not launcher.WINE and (os.cpu_count() or 1) > 1:
            self.assertEqual(run(["--check", name], self.dir, prefix=["taskset", "-c", "0"]),
                             many)
        return many

    def test_slices_agree_with_one_reading(self):
        for traps in (False, True):
            with self.subTest(traps=traps):
                self.stale(self.traps if traps else self.plain)

    def stale(self, clean):
        n = len(clean)
        lines = list(clean)
        for i in (n // 7, n // 3, n // 2 + 5, n - 300):
            lines[i] = lines[i][:66] + b"99999  9    9" + lines[i][79:]
        for i in (n // 5, n - 200):  # two long lines: only the first is warned about
            lines[i] = lines[i] + b" past column 80"
        status, out, err = self.both("stale.x4", lines[:-1])  # no closing record
        self.assertEqual(status, 3, err)
        got = [l.split(":")[1] for l in out.splitlines()]
        want = sorted([n // 7, n // 3, n // 2 + 5, n - 300, n // 5, n - 200])
        self.assertEqual(got, [str(i + 1) for i in want] + [str(n - 1)])
        self.assertEqual(err.count("warning: line longer than 80"), 1, err)
        self.assertIn("sequr: stale.x4:%d: warning: line longer" % (n // 5 + 1), err)
        self.assertTrue(err.endswith("1 file checked, 1 would change, 7 findings, 0 refused\n"))

    def test_long_sections_in_slices(self):
        """Sections longer than a slice holds in memory are read again from where they
        begin in the file."""
        body = [b"%11.4E%11.4E" % (i, i) for i in range(30000)]
        entry = ([b"ENTRY            30001   20100408", b"SUBENT        30001001   20100408",
                  b"NOBIB", b"NOCOMMON", b"ENDSUBENT", b"SUBENT        30001002   20100408",
                  b"NOBIB", b"NOCOMMON", b"DATA                 2      30000",
                  b"EN         DATA", b"MEV        MB"] + body +
                 [b"ENDDATA          30002", b"ENDSUBENT", b"ENDENTRY"])
        text = b"\n".join(entry) + b"\n"
        with open(os.path.join(self.dir, "wide.x4"), "wb") as f:
            for i in range((66 << 20) // (81 * len(entry)) + 1):
                f.write(text.replace(b"30001", b"%05d" % (30001 + i)))
        status, _, err = run(["wide.x4"], self.dir)
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.dir, "wide.x4.sqr"), "rb") as f:
            lines = f.read().split(b"\n")[:-1]
        os.unlink(os.path.join(self.dir, "wide.x4.sqr"))
        n = len(lines)
        marked = (n // 4, n // 2 + 1234, n - 20000)
        for i in marked:
            lines[i] = lines[i][:66] + b"99999  9    9" + lines[i][79:]
        status, out, err = self.both("wide2.x4", lines)
        self.assertEqual(status, 3, err)
        self.assertEqual([l.split(":")[1] for l in out.splitlines()], [str(i + 1) for i in marked])

    def test_text_after_the_closing_record_in_the_last_slice(self):
        n = len(self.plain)
        status, out, err = self.both("rest.x4", self.plain + [b"", b"junk"])
        self.assertEqual(status, 3, err)
        self.assertEqual(out, "rest.x4:%d: what follows the closing record would be dropped\n"
                         % (n + 2))
        self.assertIn("sequr: rest.x4:%d: warning: what follows the closing record of line %d "
                      "is not in the output\n" % (n + 2, n), err)

    def test_refusal_in_a_slice(self):
        # The findings before the refused line, in order and once each, however many
        # the slices after it found.
        n = len(self.plain)
        cases = [("few", (n // 9, n // 2 + 3), n // 2), ("every line", range(n), 3 * n // 10)]
        for name, marked, after in cases:
            with self.subTest(name):
                lines = [l[:66] + b"99999  9    9" + l[79:] if i in marked else l
                         for i, l in enumerate(self.plain)]
                k = next(i for i in range(after, n) if lines[i].startswith(b"SUBENT"))
                lines[k] = b"SUBENT        10232X02"
                status, out, err = self.both("broken.x4", lines)
                self.assertEqual(status, 4, err)
                want = [str(i + 1) for i in sorted(marked) if 0 < i < k]
                self.assertEqual([l.split(":")[1] for l in out.splitlines()], want)
                self.assertIn("sequr: broken.x4:%d: read subentry number" % (k + 1), err)
                self.assertTrue(err.endswith(" %d findings, 1 refused\n" % len(want)), err)


class Help(unittest.TestCase):
    def test_help_tells_the_check_mode(self):
        status, out, err = run(["--help"], tempfile.gettempdir())
        self.assertEqual((status, err), (0, ""))
        for words in ("--check PATH", "3 ", "FILE:LINE:", "not a promise"):
            self.assertIn(words, out)


if __name__ == "__main__":
    BINARY, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
