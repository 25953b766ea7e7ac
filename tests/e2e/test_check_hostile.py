#!/usr/bin/env python3
"""The check mode of the built sequr binary, `sequr --check PATH...`, against what a tree
or a file can hold besides entries: FIFOs, devices, sockets, link loops and unreadable
folders in a walked tree; names with line ends, control bytes and bytes outside UTF-8;
a file that changes while it is checked; a limit on the address space; standard output
that fails part way; `--` and an empty name as arguments.

Usage: test_check_hostile.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py;
SEQUR_CHANGE_ON_OPEN_LIB: the preloaded library that changes a file at an open)
"""
import errno
import itertools
import os
import re
import resource
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import unittest

import launcher

BINARY = None
DATA = None
ENV = dict(os.environ, TZ="UTC0")
WAIT = 20  # seconds a check may take here before it counts as hung
SECTION = 120000  # records of a DATA section longer than the check holds in memory
STALE = b'3: columns 23-33 "        999" would be "         29"\n'  # of entry(stale=True)
NOBODY = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]
POSIX = not launcher.WINE and os.name == "posix"


def start(args, cwd, prefix=(), env=None, preexec_fn=None, stdout=subprocess.PIPE):
    """sequr started in a process group of its own, so that a hung one can be killed
    with whatever it started."""
    return subprocess.Popen(list(prefix) + launcher.command(BINARY, args), cwd=cwd,
                            env=env or ENV, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=subprocess.PIPE, start_new_session=True,
                            preexec_fn=preexec_fn)


def finish(proc):
    """(status, standard output, standard error) as bytes; a check that does not end
    within WAIT seconds is killed and fails the test."""
    try:
        out, err = proc.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, err = proc.communicate()
        raise AssertionError("the check did not end within %d s; it had written %r and %r"
                             % (WAIT, (out or b"")[-300:], err[-300:]))
    return proc.returncode, launcher.console(out or b""), launcher.console(err)


def stop(proc):
    """A process of start() that a failed test leaves behind killed, its pipes closed."""
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    for pipe in (proc.stdout, proc.stderr):
        if pipe is not None:
            pipe.close()


def run(args, cwd, prefix=(), env=None, preexec_fn=None):
    return finish(start(args, cwd, prefix, env, preexec_fn))


def entry(stale=False):
    """Entry 10232 as published; stale: its BIB count (line 3) wrong."""
    with open(os.path.join(DATA, "exfor", "10232.x4"), "rb") as f:
        lines = f.read().split(b"\n")[:-1]
    if stale:
        lines[2] = lines[2][:22] + b"        999" + lines[2][33:]
    return b"\n".join(lines) + b"\n"


def put(path, data):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def stale_ident(line):
    return line[:66] + b"99999  9    9" + line[79:]


def summary(checked, changed, findings, refused):
    return b"sequr: %d file%s checked, %d would change, %d finding%s, %d refused\n" % (
        checked, b"" if checked == 1 else b"s", changed, findings,
        b"" if findings == 1 else b"s", refused)


@unittest.skipUnless(POSIX, launcher.POSIX_ONLY)
class HostileTrees(unittest.TestCase):
    """Walked trees with names the walk must not read as files."""

    def setUp(self):
        # A folder an unprivileged user can reach, for the unreadable folder.
        self.tmp = tempfile.TemporaryDirectory(dir="/tmp" if os.path.isdir("/tmp") else None)
        self.dir = self.tmp.name
        os.chmod(self.dir, 0o755)

    def tearDown(self):
        for root, dirs, _ in os.walk(self.dir):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        self.tmp.cleanup()

    def can_run_as_nobody(self):
        return (os.geteuid() == 0 and shutil.which("setpriv") is not None and
                subprocess.run(NOBODY + launcher.command(BINARY, ["--version"]),
                               stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL).returncode == 0)

    def test_names_that_are_not_regular_files(self):
        """Each tree holds t/a.x4 and t/z.x4 with a finding each and one hostile name: it
        is refused with status 2, and the check goes on with the files after it."""
        held = []  # sockets kept open while the checks run

        def fifo(path):
            os.mkfifo(path)

        def device(path):
            os.mknod(path, stat.S_IFCHR | 0o666, os.makedev(1, 5))  # endless zeros

        def sock(path):
            s = socket.socket(socket.AF_UNIX)
            s.bind(path)
            held.append(s)

        def unreadable(path):
            put(os.path.join(path, "x.x4"), entry(stale=True))
            os.chmod(path, 0)

        skipped = b": not a regular file; skipped\n"
        any_count = rb"sequr: [23] files checked, 2 would change, 2 findings, 1 refused\n"
        cases = [
            # name, how it is made, its diagnostic, the summary (a pattern)
            ("m.x4", fifo, skipped, any_count),
            ("d.x4", device, skipped, any_count),
            ("n.x4", lambda p: os.symlink(os.devnull, p), skipped, any_count),
            ("s.x4", sock, skipped, any_count),
            ("l.x4", lambda p: os.symlink("l.x4", p),
             b": open: " + os.strerror(errno.ELOOP).encode() + b"\n",
             re.escape(summary(3, 2, 2, 1))),
            ("p", unreadable, b": open: Permission denied\n", re.escape(summary(2, 2, 2, 1))),
        ]
        procs = []
        try:
            for name, make, _, _ in cases:
                top = os.path.join(self.dir, name.split(".")[0])
                for rel in ("t/a.x4", "t/z.x4"):
                    put(os.path.join(top, rel), entry(stale=True))
                prefix = []
                try:
                    make(os.path.join(top, "t", name))
                except PermissionError:
                    procs.append(None)  # a device needs root
                    continue
                if name == "p":  # root reads any folder: the check runs as nobody
                    if not self.can_run_as_nobody():
                        procs.append(None)
                        continue
                    prefix = NOBODY
                    for rel in ("t", "t/a.x4", "t/z.x4"):
                        os.chmod(os.path.join(top, rel), 0o755)
                    os.chmod(top, 0o755)
                procs.append(start(["--check", "t"], top, prefix))
            # The checks side by side: the hung ones wait out their time together.
            for (name, _, said, counts), proc in zip(cases, procs):
                with self.subTest(name=name):
                    if proc is None:
                        self.skipTest("needs root, and setpriv for another user")
                    status, out, err = finish(proc)
                    self.assertEqual(out, b"t/a.x4:" + STALE + b"t/z.x4:" + STALE, err)
                    lines = err.splitlines(keepends=True)
                    self.assertEqual(len(lines), 2, err)
                    self.assertEqual(lines[0], b"sequr: t/" + name.encode() + said)
                    self.assertRegex(lines[1], counts)
                    self.assertEqual(status, 2, err)
        finally:
            for proc in procs:
                if proc is not None:
                    stop(proc)
            for s in held:
                s.close()

    def test_stops_once_standard_output_has_failed(self):
        """`sequr --check TREE FIFO | head -1`: a check that goes on after its output
        failed would block on the FIFO, which no one writes; one that stops at the next
        file it would start ends with status 12."""
        with open(os.path.join(DATA, "exfor", "10232.x4"), "rb") as f:
            published = f.read().split(b"\n")[:-1]
        data = b"".join(stale_ident(l.ljust(66)) + b"\n" for l in published)  # every line
        for i in range(300):
            put(os.path.join(self.dir, "t", "f%03d.x4" % i), data)
        os.mkfifo(os.path.join(self.dir, "fifo"))
        proc = start(["--check", "t", "fifo"], self.dir)
        try:
            first = proc.stdout.readline()
            proc.stdout.close()
            proc.stdout = None
            status, _, err = finish(proc)
        finally:
            stop(proc)
        self.assertTrue(first.startswith(b"t/f000.x4:"), first)
        self.assertEqual(status, 12, err)


@unittest.skipUnless(POSIX, launcher.POSIX_ONLY)
class Names(unittest.TestCase):
    """Names escaped wherever the check writes them."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_names_escaped_in_findings_and_diagnostics(self):
        cases = [
            (b"ev\nil", b"ev\\x0ail"),
            (b"a\x1b[31mb", b"a\\x1b[31mb"),
            (b"t\tx\x7f", b"t\\tx\\x7f"),
            (b"c:3: d", b"c:3: d"),
            (b"u\xff\xc3(\xe6\x97", b"u\\xff\\xc3(\\xe6\\x97"),
            (b"b\\x41", b"b\\\\x41"),
            ("日本".encode(), "日本".encode()),
        ]
        for name, shown in cases:
            with self.subTest(name=name):
                put(os.path.join(os.fsencode(self.dir), name + b".x4"), entry(stale=True))
                status, out, err = run(["--check", name + b".x4", name + b"-gone.x4"],
                                       self.dir)
                self.assertEqual(out, shown + b".x4:" + STALE)
                self.assertEqual(err, b"sequr: " + shown + b"-gone.x4: open: " +
                                 os.strerror(errno.ENOENT).encode() + b"\n" +
                                 summary(2, 1, 1, 1))
                self.assertEqual(status, 2, err)


@unittest.skipUnless(POSIX, launcher.POSIX_ONLY)
class Large(unittest.TestCase):
    """A file of 64 MiB or more, checked in slices: under a name with a line end, changed
    while it is checked, under a limit on the address space."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        # Copies of entry 10232 with fresh accession numbers, over 64 MiB, as
        # re-sequencing leaves them.
        with open(os.path.join(DATA, "exfor", "10232.x4"), "rb") as f:
            text = f.read()
        copies = (70 << 20) // (81 * text.count(b"\n")) + 1
        with open(os.path.join(cls.dir, "big.x4"), "wb") as f:
            f.write(b"TRANS             9999   20100408\n")
            for i in range(copies):
                f.write(text.replace(b"10232", b"%05d" % (10000 + i)))
        status, _, err = run(["big.x4"], cls.dir)
        assert status == 0, err
        with open(os.path.join(cls.dir, "big.x4.sqr"), "rb") as f:
            cls.clean = f.read().split(b"\n")[:-1]
        os.unlink(os.path.join(cls.dir, "big.x4.sqr"))
        os.unlink(os.path.join(cls.dir, "big.x4"))
        n = len(cls.clean)
        cls.marked = [n * k // 7 for k in range(1, 7)]  # six findings through the file

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def write(self, name):
        """The clean file with its six findings at name."""
        lines = list(self.clean)
        for i in self.marked:
            lines[i] = stale_ident(lines[i])
        with open(os.path.join(os.fsencode(self.dir), name), "wb") as f:
            f.write(b"\n".join(lines) + b"\n")
        return name

    def cores(self):
        return sorted(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else []

    def test_sliced_file_with_a_line_end_in_its_name(self):
        name = self.write(b"big\nfile.x4")
        many = run(["--check", name], self.dir)
        if shutil.which("taskset") and len(self.cores()) > 1:
            self.assertEqual(run(["--check", name], self.dir, prefix=["taskset", "-c", "0"]),
                             many)
        status, out, err = many
        self.assertEqual(status, 3, err)
        lines = out.split(b"\n")
        self.assertEqual(lines.pop(), b"")
        self.assertEqual(len(lines), len(self.marked), out[:500])
        for line, i in zip(lines, self.marked):
            self.assertTrue(line.startswith(b'big\\x0afile.x4:%d: columns 67-79 "99999  9    9"'
                                            % (i + 1)), line)

    def preload(self, **settings):
        lib = os.environ.get("SEQUR_CHANGE_ON_OPEN_LIB")
        if not lib:
            self.skipTest("SEQUR_CHANGE_ON_OPEN_LIB not set")
        env = dict(ENV, LD_PRELOAD=lib, **settings)
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        return env

    def test_file_truncated_while_its_slices_are_checked(self):
        cores = self.cores()
        if not shutil.which("taskset") or len(cores) < 2:
            self.skipTest("needs taskset and two cores: one worker does not cut a file")
        # On two workers the file is cut into four slices: the cutting opens it four
        # times, then each slice opens it once. At the last open it shrinks to 11 MB.
        env = self.preload(SEQUR_CHANGE_OPEN="six.x4", SEQUR_CHANGE_OPEN_AT="8",
                           SEQUR_CHANGE_TRUNCATE="11000000")
        self.write(b"six.x4")
        put(os.path.join(self.dir, "after.x4"), entry(stale=True))
        status, out, err = run(["--check", "six.x4", "after.x4"], self.dir, env=env,
                               prefix=["taskset", "-c", "%d,%d" % tuple(cores[:2])])
        self.assertEqual(os.path.getsize(os.path.join(self.dir, "six.x4")), 11000000,
                         "the file was opened fewer than 8 times")
        self.assertIn(b"sequr: six.x4: read: the file changed while it was checked\n", err)
        self.assertEqual(status, 12, err)
        # Findings the slices before the change found may stand, in order; the other
        # file's follow.
        lines = out.splitlines()
        self.assertEqual(lines[-1] + b"\n", b"after.x4:" + STALE, out)
        found = [int(l.split(b":")[1]) for l in lines[:-1]]
        self.assertEqual(found, [i + 1 for i in self.marked][:len(found)], out)

    @staticmethod
    def one_section(n, shift=0):
        """An entry whose one DATA section holds n short records."""
        body = [b"%11.4E%11.4E" % (i + shift, i) for i in range(n)]
        lines = ([b"ENTRY            30001   20100408", b"SUBENT        30001001   20100408",
                  b"NOBIB", b"NOCOMMON", b"ENDSUBENT", b"SUBENT        30001002   20100408",
                  b"NOBIB", b"NOCOMMON", b"DATA                 2%11d" % n,
                  b"EN         DATA", b"MEV        MB"] + body +
                 [b"ENDDATA    %11d" % (n + 2), b"ENDSUBENT", b"ENDENTRY"])
        return b"\n".join(lines) + b"\n"

    def made(self, name, data, marked):
        """data re-sequenced, with stale identifications at the lines (0-based) marked."""
        put(os.path.join(self.dir, name), data)
        status, _, err = run([name], self.dir)
        self.assertEqual(status, 0, err)
        with open(os.path.join(self.dir, name + ".sqr"), "rb") as f:
            lines = f.read().split(b"\n")[:-1]
        os.unlink(os.path.join(self.dir, name + ".sqr"))
        for i in marked:
            lines[i] = stale_ident(lines[i])
        put(os.path.join(self.dir, name), b"\n".join(lines) + b"\n")

    def test_file_replaced_between_two_readings_of_a_section(self):
        """The long section is read a second time at the file's second open; just before
        it another file is renamed over the name, as an editor saves."""
        self.made("long.x4", self.one_section(SECTION), (40, SECTION - 100))
        self.made("new.x4", self.one_section(SECTION, 7), (50, 60000, SECTION - 1000))
        status, alone, _ = run(["--check", "long.x4"], self.dir)
        self.assertEqual((status, len(alone.splitlines())), (3, 2), alone)
        put(os.path.join(self.dir, "after.x4"), entry(stale=True))
        env = self.preload(SEQUR_CHANGE_OPEN="long.x4", SEQUR_CHANGE_OPEN_AT="2",
                           SEQUR_CHANGE_RENAME="new.x4")
        status, out, err = run(["--check", "long.x4", "after.x4"], self.dir, env=env)
        tail = b"after.x4:" + STALE
        # Either the change is told (after findings of the file first opened, if any), or
        # the check read the one file it first opened throughout.
        if status == 12:
            self.assertIn(b"sequr: long.x4: read: the file changed while it was checked\n", err)
            self.assertTrue(out.endswith(tail), out)
            self.assertTrue(alone.startswith(out[:-len(tail)]), out)
        else:
            self.assertEqual((status, out), (3, alone + tail), err)

    def limited(self, megabytes):
        def set_up():
            size = megabytes << 20
            resource.setrlimit(resource.RLIMIT_AS, (size, size))
        return set_up

    def test_address_space_limit(self):
        """Under a limit on the address space the check ends as without it, or with status
        12 and the memory diagnostic; never of an uncaught exception or a signal, and its
        output and diagnostics are whole lines."""
        self.write(b"six.x4")
        for i in range(20):
            put(os.path.join(self.dir, "tree", "f%02d.x4" % i), entry(stale=True))
        inputs = [["tree"], ["six.x4"], ["tree", "six.x4"]]
        free = {tuple(a): run(["--check"] + a, self.dir) for a in inputs}
        finding = re.compile(rb"(tree/f\d\d|six)\.x4:\d+: ")
        memory = b"sequr: memory: allocate: Cannot allocate memory\n"
        # The limits the program can start under at all (a sanitizer's build may start
        # under none). Which allocation a limit meets first varies from run to run
        # (the workers race): each is tried twice.
        limits = [mb for mb in (100, 125, 150, 175, 200, 250, 300, 400, 600, 800, 1000, 1500)
                  if run(["--version"], self.dir, preexec_fn=self.limited(mb))[0] == 0]
        if not limits:
            self.skipTest("the program starts under none of the limits")
        for megabytes, args, _ in itertools.product(limits, inputs, range(2)):
            with self.subTest(megabytes=megabytes, args=args):
                status, out, err = run(["--check"] + args, self.dir,
                                       preexec_fn=self.limited(megabytes))
                self.assertNotIn(b"terminate called", err)
                self.assertGreaterEqual(status, 0, "killed by a signal")
                if status != 12 or memory not in err.splitlines(keepends=True):
                    self.assertEqual((status, out), free[tuple(args)][:2], err)
                    continue
                for text in (out, err):
                    self.assertTrue(text == b"" or text.endswith(b"\n"), text[-200:])
                for line in out.splitlines():
                    self.assertRegex(line, finding)
                for line in err.splitlines():
                    self.assertTrue(line.startswith(b"sequr: "), err)


@unittest.skipUnless(POSIX, launcher.POSIX_ONLY)
class Arguments(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def test_end_of_options(self):
        put(os.path.join(self.dir, "-x.x4"), entry(stale=True))
        status, out, err = run(["--check", "--", "-x.x4"], self.dir)
        self.assertEqual((status, out, err), (3, b"-x.x4:" + STALE, summary(1, 1, 1, 0)))

    def test_empty_name_told_as_the_rewrite_mode_tells_it(self):
        status, _, err = run([""], self.dir)
        said = [l for l in err.splitlines(keepends=True) if l.startswith(b"sequr: ")]
        self.assertEqual(len(said), 1, err)
        self.assertIn(b"empty", said[0])
        check_status, out, check_err = run(["--check", ""], self.dir)
        self.assertEqual((check_status, out), (status, b""), check_err)
        self.assertEqual(check_err.splitlines(keepends=True)[0], said[0])


if __name__ == "__main__":
    BINARY, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
