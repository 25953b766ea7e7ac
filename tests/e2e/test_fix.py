#!/usr/bin/env python3
"""The fix mode of the built sequr binary, `sequr --fix PATH...`: the fixed bytes of files
in the published and the 80-column form (line ends, widths, blank counts and
identification columns kept, closing records added, what follows them dropped), that a
fixed file checks clean, re-sequences as the old one did and stays as it is at a second
fix; the replacement under links, hard links, an unwritable folder, a full file system,
a lock and a stop; many files fixed in one run, their flushes shared, also with a file
changed or a stop while they wait for their flush; and the real entries of
tests/data/exfor.

Usage: test_fix.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import fcntl
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import launcher
from test_check import snapshot
from test_check_hostile import NOBODY
from test_faults import default_signals
from test_write_failures import mounted_tmpfs

BINARY = None
DATA = None
ENV = dict(os.environ, TZ="UTC0")
DATE = "2020-01-02"

# A transmission of one entry in the published form (lines trimmed, no columns 67-80),
# as re-sequencing leaves it: --check finds nothing in it.
PUBLISHED = [
    b"TRANS             9001   20100408",
    b"ENTRY            90001   20100408",
    b"SUBENT        90001001   20100408",
    b"BIB                  4          5",
    b"TITLE      Neutron total cross section of a made-up sample",
    b"AUTHOR     (A.N.Author,B.Coauthor)",
    b"INSTITUTE  (1USAXYZ)",
    b"REFERENCE  (J,XX,1,1,2010)",
    b"           Example reference, for illustration only",
    b"ENDBIB               5",
    b"COMMON               1          3",
    b"EN-RSL",
    b"PER-CENT",
    b" 2.",
    b"ENDCOMMON            3",
    b"ENDSUBENT           12",
    b"SUBENT        90001002   20100408",
    b"BIB                  1          1",
    b"REACTION   (6-C-12(N,TOT),,SIG)",
    b"ENDBIB               1",
    b"NOCOMMON             0          0",
    b"DATA                 3          3",
    b"EN         DATA       DATA-ERR",
    b"MEV        B          B",
    b" 1.0        2.60       0.05",
    b" 2.0        1.70       0.04",
    b" 3.0        1.35       0.03",
    b"ENDDATA              5",
    b"ENDSUBENT           11",
    b"ENDENTRY             2",
    b"ENDTRANS             1",
]


def run(args, cwd, env=None, prefix=()):
    proc = subprocess.run(list(prefix) + launcher.command(BINARY, args), cwd=cwd,
                          env=env or ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=120)
    return (proc.returncode, launcher.console(proc.stdout).decode("latin-1"),
            launcher.console(proc.stderr).decode("latin-1"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def joined(lines, ending=b"\n", last=True):
    """The lines each ended by ending, the last one too when last."""
    return ending.join(lines) + (ending if last and lines else b"")


def put(line, col, text):
    """line with text written from column col (1-based) on, blank-padded to reach it."""
    line = line.ljust(col - 1 + len(text))
    return line[:col - 1] + text + line[col - 1 + len(text):]


def resequenced(cwd, name):
    """The bytes the rewrite mode writes for the file name on the run date DATE."""
    status, _, err = run(["--date", DATE, name], cwd)
    assert status == 0, err
    out = read(os.path.join(cwd, name + ".sqr"))
    os.unlink(os.path.join(cwd, name + ".sqr"))
    return out


class Forms(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        write(os.path.join(cls.dir, "p.x4"), joined(PUBLISHED))
        # The same transmission in the 80-column form the rewrite mode writes.
        cls.wide = resequenced(cls.dir, "p.x4").split(b"\n")[:-1]

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_fixed_bytes(self):
        P, W = PUBLISHED, self.wide
        crlf, cr = joined(P, b"\r\n"), joined(P, b"\r")

        def changed(lines, **at):
            """lines with some replaced: l<N>=bytes for the 1-based line N."""
            lines = list(lines)
            for key, line in at.items():
                lines[int(key[1:]) - 1] = line
            return lines

        stale = b"BIB                  4          9"
        closing = b"ENDTRANS             1          0"
        second = [l.replace(b"90001", b"90002") for l in P[1:-1]]
        cases = [
            # name, old bytes, fixed bytes
            ("trimmed", joined(changed(P, l4=stale)), joined(P)),
            # A line that carries an identification gets its columns 67-79 renewed.
            ("trimmed-ident", joined(changed(P, l4=put(P[3], 67, b"90001  1    7"))),
             joined(changed(P, l4=put(P[3], 67, W[3][66:79])))),
            ("wide", joined(changed(W, l4=put(W[3], 23, b"          9"),
                                    l9=put(W[8], 67, b"90001  1   99"))), joined(W)),
            # No identification on the line: columns 67-79 stay blank, the width 80.
            ("wide-no-ident", joined(changed(W, l4=put(W[3], 23, b"          9")[:66] + b" " * 14)),
             joined(changed(W, l4=W[3][:66] + b" " * 14))),
            ("crlf", joined(changed(P, l4=stale), b"\r\n"), crlf),
            ("cr", joined(changed(P, l4=stale), b"\r"), cr),
            ("no-last-end", joined(changed(P, l31=b"ENDTRANS             7"), last=False),
             joined(P, last=False)),
            ("no-last-end-crlf", joined(changed(P, l4=stale), b"\r\n", last=False),
             joined(P, b"\r\n", last=False)),
            # A blank count field that re-sequencing fills with 0 stays blank.
            ("blank-count", joined(changed(P, l10=b"ENDBIB               7",
                                           l21=b"NOCOMMON                        7")),
             joined(changed(P, l21=b"NOCOMMON                        0"))),
            ("wide-blank-count", joined(changed(W, l10=put(put(W[9], 12, b"          7"), 23,
                                                           b" " * 11))),
             joined(changed(W, l10=put(W[9], 23, b" " * 11)))),
            # An undated SUBENT record on a short line gets the run date.
            ("subent-date", joined(changed(P, l17=b"SUBENT        90001002")),
             joined(changed(P, l17=b"SUBENT        90001002   20200102"))),
            ("wide-subent-date", joined(changed(W, l17=put(W[16], 23, b" " * 11))),
             joined(changed(W, l17=put(W[16], 23, b"   20200102")))),
            ("tab", joined(changed(P, l5=b"TITLE\tNeutron total cross section of a made-up sample")),
             joined(changed(P, l5=b"TITLE   Neutron total cross section of a made-up sample"))),
            ("past-80", joined(changed(W, l12=W[11] + b"EXTRA")), joined(W)),
            ("trimmed-past-80", joined(changed(P, l12=P[11].ljust(80) + b"EXTRA")),
             joined(changed(P, l12=P[11].ljust(80)))),
            # A missing closing record is added in the form of the file's last line: no
            # identification and no blanks after its last non-blank column where that
            # line has none, the same line end.
            ("no-closing", joined(P[:-1]), joined(P[:-1] + [closing])),
            ("wide-no-closing", joined(W[:-1]), joined(W)),
            ("no-closing-crlf", joined(P[:-1], b"\r\n"), joined(P[:-1] + [closing], b"\r\n")),
            # A last line without a line end before the added record gets the file's.
            ("no-closing-no-last-end", joined(P[:-1], b"\r\n", last=False),
             joined(P[:-1] + [closing], b"\r\n")),
            ("after-closing", joined(P + [b"", b"  \t", b"junk", b"ENTRY            90002"]),
             joined(P)),
            ("wide-after-closing", joined(W + [b"junk"], b"\r\n"), joined(W, b"\r\n")),
            # An entry file stays one: no header or closing record added.
            ("entry", joined(changed(P, l4=stale)[1:-1]), joined(P[1:-1])),
            ("wide-entry", joined(changed(W, l30=put(W[29], 12, b"          9"))[1:-1]),
             joined(W[1:-1])),
            # The header record keeps its date; a second entry is mended in its place.
            ("two-entries", joined(changed(P[:-1] + second + [b"ENDTRANS"],
                                           l31=b"ENTRY            90002")),
             joined(changed(P[:-1] + second + [b"ENDTRANS             2"],
                            l31=b"ENTRY            90002   20200102"))),
        ]
        for name, old, fixed in cases:
            with self.subTest(name=name):
                self.one(name + ".x4", old, fixed)

    def one(self, name, old, fixed):
        path = os.path.join(self.dir, name)
        write(path, old)
        files = sorted(os.listdir(self.dir))
        _, want, _ = run(["--date", DATE, "--check", name], self.dir)
        before = resequenced(self.dir, name)
        status, out, err = run(["--date", DATE, "--fix", name], self.dir)
        self.assertEqual(status, 0, err)
        self.assertTrue(want, "the case has no finding")
        self.assertEqual(out, want)
        n = len(want.splitlines())
        self.assertTrue(err.endswith("sequr: 1 file checked, 1 fixed, %d finding%s, 0 refused\n"
                                     % (n, "s" if n > 1 else "")), err)
        self.assertEqual(read(path), fixed)
        self.assertEqual(sorted(os.listdir(self.dir)), files)
        self.assertEqual(run(["--date", DATE, "--check", name], self.dir)[:2], (0, ""))
        self.assertEqual(resequenced(self.dir, name), before)
        st = os.stat(path)
        status, out, err = run(["--date", DATE, "--fix", name], self.dir)
        self.assertEqual((status, out), (0, ""), err)
        self.assertTrue(err.endswith(" 0 fixed, 0 findings, 0 refused\n"), err)
        self.assertEqual((read(path), os.stat(path).st_mtime_ns), (fixed, st.st_mtime_ns))


class TransmissionRecordAlone(unittest.TestCase):
    @unittest.expectedFailure
    def test_fixed_file_checks_clean(self):
        """A file of only its transmission record: the check pairs the closing record
        that re-sequencing writes alone with that record, and the fix puts the closing
        record in its place, a file that the check and the rewrite mode then refuse.
        The rewrite mode writes another closing record for the transmission record
        with its closing record than for the transmission record alone, so no fixed
        form re-sequences as the old file does."""
        with tempfile.TemporaryDirectory() as top:
            write(os.path.join(top, "t.x4"), joined(PUBLISHED[:1]))
            before = resequenced(top, "t.x4")
            status, out, err = run(["--date", DATE, "--fix", "t.x4"], top)
            self.assertEqual(status, 0, err)
            self.assertEqual(run(["--date", DATE, "--check", "t.x4"], top)[:2], (0, ""))
            self.assertEqual(resequenced(top, "t.x4"), before)


def clean_entry(n=0):
    """PUBLISHED, with the accession number n for n."""
    return joined([PUBLISHED[0]] + [l.replace(b"90001", b"%05d" % n) if n else l
                                    for l in PUBLISHED[1:]])


def stale_entry(n=0):
    """clean_entry(n) with a stale BIB count (line 4)."""
    lines = clean_entry(n).split(b"\n")
    lines[3] = b"BIB                  4          9"
    return b"\n".join(lines)


class Safety(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(dir="/tmp" if os.path.isdir("/tmp") else None)
        self.dir = self.tmp.name
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name):
        return os.path.join(self.dir, name)

    def assert_fixed(self, name):
        self.assertEqual(read(self.path(name)), joined(PUBLISHED))

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_symbolic_link_stays_a_link(self):
        os.mkdir(self.path("real"))
        write(self.path("real/t.x4"), stale_entry())
        os.chmod(self.path("real/t.x4"), 0o640)
        os.symlink("real/t.x4", self.path("l.x4"))
        os.symlink("l.x4", self.path("ll.x4"))
        status, out, err = run(["--fix", "ll.x4"], self.dir)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, 'll.x4:4: columns 23-33 "          9" would be "          5"\n')
        self.assertEqual((os.readlink(self.path("ll.x4")), os.readlink(self.path("l.x4"))),
                         ("l.x4", "real/t.x4"))
        self.assert_fixed("real/t.x4")
        self.assertEqual(os.stat(self.path("real/t.x4")).st_mode & 0o7777, 0o640)
        self.assertEqual(sorted(os.listdir(self.path("real"))), ["t.x4"])

    def test_refused_files_stay_and_the_others_are_fixed(self):
        """Each case refuses one file with findings, named first: status 12, a message
        naming it, its bytes unchanged; the file after it is fixed."""
        def hard_link():
            write(self.path("r.x4"), stale_entry())
            os.link(self.path("r.x4"), self.path("r2.x4"))

        def fifo():
            os.mkfifo(self.path("r.x4"))
            return subprocess.Popen(["sh", "-c", 'cat > "$1"', "sh", self.path("r.x4")],
                                    stdin=subprocess.PIPE)

        def locked():
            write(self.path("r.x4"), stale_entry())
            fd = os.open(self.path("r.x4"), os.O_RDWR)
            fcntl.lockf(fd, fcntl.LOCK_EX)  # as a rewrite run writing it holds it
            return fd

        def changed():
            # An editor saves another r.x4 over it when the fix opens it to replace it.
            lib = os.environ.get("SEQUR_CHANGE_ON_OPEN_LIB")
            if not lib:
                self.skipTest("SEQUR_CHANGE_ON_OPEN_LIB not set")
            write(self.path("r.x4"), stale_entry())
            write(self.path("edited"), edited)
            return dict(ENV, LD_PRELOAD=lib, SEQUR_CHANGE_OPEN="r.x4", SEQUR_CHANGE_OPEN_AT="2",
                        SEQUR_CHANGE_RENAME="edited",
                        ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") +
                        ":verify_asan_link_order=0")

        edited = stale_entry(90002)
        cases = [
            # name, set-up, diagnostic, whether the set-up needs a POSIX system under
            # the binary (a FIFO, a record lock, a preloaded library)
            ("hard link", hard_link, "sequr: r.x4: open: the file has more than one hard link",
             False),
            ("changed", changed, "sequr: r.x4: open: the file changed while it was checked",
             True),
            ("fifo", fifo, "sequr: r.x4: open: not a regular file", True),
            ("locked", locked, "sequr: r.x4: lock: another run is writing this file", True),
        ]
        for name, make, said, posix in cases:
            with self.subTest(name):
                if posix and launcher.WINE:
                    self.skipTest(launcher.POSIX_ONLY)
                for entry in os.listdir(self.dir):
                    os.unlink(self.path(entry))
                held = make()
                write(self.path("ok.x4"), stale_entry())
                proc = subprocess.Popen(launcher.command(BINARY, ["--fix", "r.x4", "ok.x4"]),
                                        cwd=self.dir, stdin=subprocess.DEVNULL,
                                        env=held if isinstance(held, dict) else ENV,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if isinstance(held, subprocess.Popen):
                    held.communicate(stale_entry(), timeout=60)
                out, err = (launcher.console(s).decode() for s in proc.communicate(timeout=60))
                if isinstance(held, int):
                    os.close(held)
                self.assertEqual(proc.returncode, 12, err)
                self.assertIn(said + "\n", err)
                self.assertEqual(out.count(":4: columns 23-33"), 2, out)
                self.assertTrue(err.endswith("sequr: 2 files checked, 1 fixed, 2 findings, "
                                             "1 refused\n"), err)
                self.assert_fixed("ok.x4")
                if name != "fifo":
                    self.assertEqual(read(self.path("r.x4")),
                                     edited if name == "changed" else stale_entry())
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 sorted(["ok.x4", "r.x4"] + (["r2.x4"] if name == "hard link"
                                                             else [])))

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_folder_it_may_not_write(self):
        can = (os.geteuid() == 0 and shutil.which("setpriv") is not None and
               subprocess.run(NOBODY + launcher.command(BINARY, ["--version"]),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0)
        if not can:
            self.skipTest("needs root, and setpriv for another user")
        for folder, owner in (("shut", 0), ("open", 65534)):
            os.mkdir(self.path(folder))
            write(self.path(folder + "/f.x4"), stale_entry())
            os.chmod(self.path(folder + "/f.x4"), 0o666)
            os.chown(self.path(folder), owner, owner)
            os.chown(self.path(folder + "/f.x4"), owner, owner)
        status, out, err = run(["--fix", "shut/f.x4", "open/f.x4"], self.dir, prefix=NOBODY)
        self.assertEqual(status, 12, err)
        self.assertIn("sequr: shut/f.x4: create: Permission denied\n", err)
        self.assertEqual(read(self.path("shut/f.x4")), stale_entry())
        self.assert_fixed("open/f.x4")
        st = os.stat(self.path("open/f.x4"))
        self.assertEqual((st.st_uid, st.st_mode & 0o777), (65534, 0o666))
        self.assertEqual((os.listdir(self.path("shut")), os.listdir(self.path("open"))),
                         (["f.x4"], ["f.x4"]))

    def test_full_file_system(self):
        small = self.path("small")
        os.mkdir(small)
        reason = mounted_tmpfs(small, 64 << 10)
        if reason:
            self.skipTest(reason)
        try:
            write(os.path.join(small, "f.x4"), stale_entry())
            fd = os.open(os.path.join(small, "filler"), os.O_WRONLY | os.O_CREAT, 0o644)
            try:
                while os.write(fd, b"x" * 512) > 0:
                    pass
            except OSError:
                pass
            finally:
                os.close(fd)
            write(self.path("ok.x4"), stale_entry())
            status, out, err = run(["--fix", "small/f.x4", "ok.x4"], self.dir)
            self.assertEqual(status, 12, err)
            self.assertIn("sequr: small/f.x4: ", err)
            self.assertIn(": No space left on device\n", err)
            self.assertEqual(read(os.path.join(small, "f.x4")), stale_entry())
            self.assertEqual(sorted(os.listdir(small)), ["f.x4", "filler"])
            self.assert_fixed("ok.x4")
        finally:
            subprocess.run(["umount", small], check=True)

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_stop_over_a_tree(self):
        """SIGINT while a tree is fixed: every file holds its old bytes or its new ones,
        no new file is left beside them, and files without findings are not touched."""
        # Enough files that the fix, its flushes shared, is still at work at the first
        # stop: 400 were fixed in about 0.07 s, sometimes before it.
        old, new = {}, {}
        for i in range(2000):
            rel = "t/%d/%04d.x4" % (i % 7, i)
            os.makedirs(self.path(os.path.dirname(rel)), exist_ok=True)
            old[rel] = (stale_entry if i % 5 else clean_entry)(10000 + i)
            new[rel] = clean_entry(10000 + i)
            write(self.path(rel), old[rel])
        clean = {rel for rel in old if old[rel] == new[rel]}
        before = snapshot(self.dir)
        stopped = False
        for delay in (0.05, 0.1, 0.2, 0.4):
            proc = subprocess.Popen(launcher.command(BINARY, ["--fix", "t"]), cwd=self.dir,
                                    env=ENV, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, preexec_fn=default_signals())
            time.sleep(delay)
            proc.send_signal(signal.SIGINT)
            try:
                proc.communicate(timeout=30)
            finally:
                proc.kill()
            stopped = stopped or proc.returncode == -signal.SIGINT
            self.assertIn(proc.returncode, (-signal.SIGINT, 0))
            now = snapshot(self.dir)
            self.assertEqual(set(now), set(before))  # no new file left
            for rel, data in old.items():
                got = read(self.path(rel))
                self.assertIn(got, (data, new[rel]), rel)
                if rel in clean:
                    self.assertEqual(now[rel], before[rel], rel)
        self.assertTrue(stopped, "every run ended before its stop")


class Batches(unittest.TestCase):
    """A tree of many files, two in three stale, fixed in one run: the files written at
    about the same time wait for one flush of their file system, then each is put in
    place and told in its turn."""
    FILES = 360

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory(dir="/tmp" if os.path.isdir("/tmp") else None)
        self.dir = self.tmp.name
        self.new = {}
        for i in range(self.FILES):
            rel = "t/%d/%03d.x4" % (i % 6, i)
            os.makedirs(os.path.join(self.dir, os.path.dirname(rel)), exist_ok=True)
            write(os.path.join(self.dir, rel), (clean_entry if i % 3 == 0 else stale_entry)(10000 + i))
            self.new[rel] = clean_entry(10000 + i)
        self.stale = [rel for rel in self.new if read(os.path.join(self.dir, rel)) != self.new[rel]]
        # What the check says of the tree as it is: the fix must say the same.
        shutil.copytree(os.path.join(self.dir, "t"), os.path.join(self.dir, "copy", "t"))
        status, self.findings, _ = run(["--check", "t"], os.path.join(self.dir, "copy"))
        self.assertEqual(status, 3)
        self.assertEqual(self.findings.count("\n"), len(self.stale))
        shutil.rmtree(os.path.join(self.dir, "copy"))

    def tearDown(self):
        self.tmp.cleanup()

    def names(self):
        return sorted(os.path.relpath(os.path.join(top, f), self.dir)
                      for top, _, files in os.walk(os.path.join(self.dir, "t")) for f in files)

    def test_a_tree_fixed_in_one_run(self):
        status, out, err = run(["--fix", "t"], self.dir)
        self.assertEqual(status, 0, err)
        self.assertEqual(out, self.findings)
        self.assertEqual(err, "sequr: %d files checked, %d fixed, %d findings, 0 refused\n"
                         % (self.FILES, len(self.stale), len(self.stale)))
        for rel, data in self.new.items():
            self.assertEqual(read(os.path.join(self.dir, rel)), data, rel)
        self.assertEqual(self.names(), sorted(self.new))

    def waiting(self):
        """The files whose fixed form is written whole beside them, waiting to replace
        them, and the names of those new files."""
        found = {}
        for name in self.names():
            if ".x4.fix" in name:
                rel = name[:name.index(".x4.fix") + 3]
                if read(os.path.join(self.dir, name)) == self.new[rel]:
                    found[rel] = name
        return found

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_a_batch_held_at_its_flush(self):
        """The run held just before its first flush, files written and waiting for it:
        one of them changed by another program, or a stop asked for. The changed file
        alone is refused; at a stop every file is old or new, and no new file stays."""
        lib = os.environ.get("SEQUR_PAUSE_SYNC_LIB")
        if not lib:
            self.skipTest("SEQUR_PAUSE_SYNC_LIB not set")
        env = dict(ENV, LD_PRELOAD=lib,
                   ASAN_OPTIONS=os.environ.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0")
        for what in ("changed", "stopped"):
            with self.subTest(what):
                if what == "stopped":
                    self.tearDown()
                    self.setUp()
                old = {rel: read(os.path.join(self.dir, rel)) for rel in self.new}
                proc = subprocess.Popen(launcher.command(BINARY, ["--fix", "t"]), cwd=self.dir,
                                        env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, preexec_fn=default_signals())
                try:
                    _, how = os.waitpid(proc.pid, os.WUNTRACED)
                    self.assertTrue(os.WIFSTOPPED(how), "the run did not stop at its flush")
                    waiting = self.waiting()
                    self.assertTrue(waiting, "no fixed file waits for the flush")
                    changed = sorted(waiting)[0]
                    if what == "changed":
                        with open(os.path.join(self.dir, changed), "ab") as f:
                            f.write(b"EDITED\n")
                        old[changed] += b"EDITED\n"
                    else:
                        proc.send_signal(signal.SIGINT)
                finally:
                    os.kill(proc.pid, signal.SIGCONT)
                out, err = (launcher.console(s).decode() for s in proc.communicate(timeout=60))
                self.assertEqual(self.names(), sorted(self.new))  # no new file left
                if what == "stopped":
                    self.assertEqual(proc.returncode, -signal.SIGINT, err)
                    for rel, data in old.items():
                        self.assertIn(read(os.path.join(self.dir, rel)), (data, self.new[rel]))
                    continue
                self.assertEqual(proc.returncode, 12, err)
                self.assertEqual(out, self.findings)
                self.assertEqual(err, "sequr: %s: replace: the file changed while it was checked\n"
                                 "sequr: %d files checked, %d fixed, %d findings, 1 refused\n"
                                 % (changed, self.FILES, len(self.stale) - 1, len(self.stale)))
                for rel, data in self.new.items():
                    self.assertEqual(read(os.path.join(self.dir, rel)),
                                     old[rel] if rel == changed else data, rel)


class Status(unittest.TestCase):
    def test_status_by_priority(self):
        """The check's status over the refused files, else 0: fixed files give no 3."""
        with tempfile.TemporaryDirectory() as top:
            def variant(name, line17):
                lines = stale_entry().split(b"\n")
                lines[16] = line17
                write(os.path.join(top, name), b"\n".join(lines))
                return b"\n".join(lines)

            broken = variant("broken.x4", b"BIB")
            variant("badnum.x4", b"SUBENT        90001X02   20100408")
            cases = [(["s.x4"], 0), (["s.x4", "broken.x4"], 1), (["missing.x4", "s.x4"], 2),
                     (["badnum.x4", "missing.x4", "broken.x4", "s.x4"], 4)]
            for args, want in cases:
                with self.subTest(args=args):
                    write(os.path.join(top, "s.x4"), stale_entry())
                    status, _, err = run(["--fix"] + args, top)
                    self.assertEqual(status, want, err)
                    self.assertEqual(read(os.path.join(top, "s.x4")), clean_entry(), err)
                    self.assertEqual(read(os.path.join(top, "broken.x4")), broken)


class Slices(unittest.TestCase):
    def test_file_checked_in_slices(self):
        """A file of 64 MiB or more, checked in slices side by side, is fixed whole: with
        many workers as with one."""
        entry = PUBLISHED[1:-1]
        n = (66 << 20) // len(joined(entry)) + 1
        clean = [PUBLISHED[0]]
        for i in range(n):
            clean += [l.replace(b"90001", b"%05d" % (10000 + i)) for l in entry]
        clean.append(b"ENDTRANS   %11d" % n)
        old = list(clean)
        for k in range(1, len(old) - 1, len(old) // 11):
            i = next(j for j in range(k, len(old)) if old[j].startswith(b"BIB  "))
            old[i] = put(old[i], 23, b"      12345")
        for k in range(5, len(old) - 1, len(old) // 7):
            i = next(j for j in range(k, len(old)) if old[j].startswith(b"TITLE"))
            old[i] = old[i].replace(b"TITLE      ", b"TITLE\t   ")  # the same columns
        old += [b"junk"]
        with tempfile.TemporaryDirectory() as top:
            path = os.path.join(top, "big.x4")
            runs = [[]]
            if shutil.which("taskset") and not launcher.WINE and (os.cpu_count() or 1) > 1:
                runs.append(["taskset", "-c", "0"])
            for prefix in runs:
                with self.subTest(prefix=prefix):
                    write(path, joined(old))
                    status, out, err = run(["--fix", "big.x4"], top, prefix=prefix)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(len(out.splitlines()), 11 + 7 + 1, out)
                    self.assertTrue(read(path) == joined(clean), "not fixed as expected")
                    self.assertEqual(os.listdir(top), ["big.x4"])


class RealData(unittest.TestCase):
    """The entries of tests/data/exfor, as published and in the 80-column form, with
    findings made in some: fixed, they check clean; the others keep bytes and mtime."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_fix_real_entries(self):
        src = os.path.join(DATA, "exfor")
        names = sorted(n for n in os.listdir(src) if n.endswith(".x4"))
        for form in ("published", "wide"):
            with self.subTest(form=form):
                top = os.path.join(self.dir, form)
                os.mkdir(top)
                refused = set()  # the files the rewrite mode refuses, kept as published
                for n in names:
                    shutil.copy(os.path.join(src, n), os.path.join(top, n))
                    status, _, _ = run(["--date", DATE, n], top)
                    if status != 0:
                        refused.add(n)
                    elif form == "wide":
                        os.replace(os.path.join(top, n + ".sqr"), os.path.join(top, n))
                    if os.path.exists(os.path.join(top, n + ".sqr")):
                        os.unlink(os.path.join(top, n + ".sqr"))
                self.assertTrue(len(refused) < len(names) // 2, refused)
                status, out, err = run(["--date", DATE, "--check", "."], top)
                self.assertIn(status, (0, 1, 4), err)
                self.assertEqual(out, "")
                # Stale counts on the BIB record of every third file.
                changed = set()
                for n in names[::3]:
                    path = os.path.join(top, n)
                    lines = read(path).split(b"\n")
                    k = next(i for i, l in enumerate(lines) if l.startswith(b"BIB "))
                    lines[k] = put(lines[k], 23, b"      12345")
                    write(path, b"\n".join(lines))
                    changed.add(n)
                for n in names:
                    os.utime(os.path.join(top, n), ns=(10**18, 10**18))
                before = {n: (read(os.path.join(top, n)), os.stat(os.path.join(top, n)).st_mtime_ns)
                          for n in names}
                want = run(["--date", DATE, "--check", "."], top)
                status, out, err = run(["--date", DATE, "--fix", "."], top)
                self.assertEqual(out, want[1])
                self.assertEqual(status, 0 if want[0] == 3 else want[0], err)
                self.assertEqual({l.split(":")[0][2:] for l in out.splitlines()}, changed)
                fixed = changed - refused
                self.assertIn("sequr: %d files checked, %d fixed, " % (len(names), len(fixed)),
                              err)
                # Only the refused files, left as they were, still have findings.
                status, out, _ = run(["--date", DATE, "--check", "."], top)
                self.assertEqual(status, 0 if want[0] == 3 else want[0])
                self.assertEqual(out, "".join(l + "\n" for l in want[1].splitlines()
                                              if l.split(":")[0][2:] in refused))
                for n in names:
                    now = (read(os.path.join(top, n)), os.stat(os.path.join(top, n)).st_mtime_ns)
                    if n in fixed:
                        self.assertNotEqual(now[0], before[n][0], n)
                    else:
                        self.assertEqual(now, before[n], n)
                self.assertEqual(sorted(os.listdir(top)), names)


class Help(unittest.TestCase):
    def test_help_tells_the_fix_mode(self):
        status, out, err = run(["--help"], tempfile.gettempdir())
        self.assertEqual((status, err), (0, ""))
        for words in ("--fix PATH...", "Fix mode:", "replaced whole", "0 where --check would give 3"):
            self.assertIn(words, out)


if __name__ == "__main__":
    BINARY, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
