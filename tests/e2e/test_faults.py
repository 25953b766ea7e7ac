#!/usr/bin/env python3
"""Faults and hostile input, tested on the built binary: a full output device, inputs
that cannot be read, a scratch file that cannot be created or fails while a large
section spills, a 1 GB line without a line feed and a 100 MB section (peak memory and
time); closed or failing standard streams, names swapped while the run is under way,
signals, files that block when opened, and too little memory. Every test checks that
the input file is byte-identical afterwards.

Usage: test_faults.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
The environment variable SEQUR_PAUSE_OPEN_LIB names the library of
tests/e2e/pause_open.cc (the race tests are skipped without it).
"""
import errno
import fcntl
import hashlib
import os
import resource
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import launcher

BINARY = None
MIB = 1024 * 1024
WAIT = 20.0  # seconds to wait for the binary to reach a point or to end

# One small entry: a BIB and a COMMON section, no DATA.
SMALL = (
    "ENTRY            30001   20100408\n"
    "SUBENT        30001001   20100408\n"
    "BIB                  1          1\n"
    "TITLE      A small entry\n"
    "ENDBIB               1\n"
    "COMMON               1          3\n"
    "EN\n"
    "MEV\n"
    "1.5\n"
    "ENDCOMMON            3\n"
    "NODATA\n"
    "ENDSUBENT            4\n"
    "ENDENTRY             1\n"
).encode()

HEAD = (
    "ENTRY            30001   20100408\n"
    "SUBENT        30001001   20100408\n"
).encode()
TAIL = "ENDSUBENT\nENDENTRY\n".encode()


def sanitized():
    """True when the binary carries AddressSanitizer or ThreadSanitizer: its memory and
    speed are not those of the tool."""
    with open(BINARY, "rb") as f:
        image = f.read()
    return b"__asan_init" in image or b"__tsan_init" in image


def digest(path):
    h = hashlib.sha1()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(16 * MIB), b""):
            h.update(block)
    return h.hexdigest()


def ignore_sigxfsz():
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def fsize_limit(limit):
    def set_limit():
        ignore_sigxfsz()
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return set_limit


def run(args, cwd, preexec_fn=None, binary=None):
    """Runs the binary; returns (status, stdout, stderr, seconds)."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        start = time.monotonic()
        p = subprocess.Popen(launcher.command(binary or BINARY, args), cwd=cwd,
                             stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                             preexec_fn=preexec_fn)
        p.wait()
        seconds = time.monotonic() - start
        out.seek(0)
        err.seek(0)
        return (p.returncode, launcher.console(out.read()).decode("latin-1"),
                launcher.console(err.read()).decode("latin-1"), seconds)


# Runs a command from a fresh, small interpreter and prints its exit status and the
# peak resident size (KiB) of the run. The peak of a child counts the pages of the
# process it was forked from, so the fork is made from this small process rather
# than from the test runner, whose own size would be counted.
LAUNCHER = """
import os, sys
out, err = sys.argv[1], sys.argv[2]
pid = os.fork()
if pid == 0:
    fd = os.open(out, os.O_WRONLY | os.O_CREAT | os.O_TRUNC); os.dup2(fd, 1)
    fd = os.open(err, os.O_WRONLY | os.O_CREAT | os.O_TRUNC); os.dup2(fd, 2)
    fd = os.open(os.devnull, os.O_RDONLY); os.dup2(fd, 0)
    os.execv(sys.argv[3], sys.argv[3:])
_, status, usage = os.wait4(pid, 0)
print(os.waitstatus_to_exitcode(status), usage.ru_maxrss)
"""


def measured_run(args, cwd):
    """Runs the binary; returns (status, stdout, stderr, peak RSS in KiB, seconds), the
    peak measured without the test runner's own pages (see LAUNCHER)."""
    out = os.path.join(cwd, "run.out")
    err = os.path.join(cwd, "run.err")
    start = time.monotonic()
    report = subprocess.run([sys.executable, "-S", "-c", LAUNCHER, out, err, BINARY] + args,
                            cwd=cwd, check=True, capture_output=True, text=True).stdout
    seconds = time.monotonic() - start
    status, rss = (int(v) for v in report.split())
    with open(out, "rb") as f_out, open(err, "rb") as f_err:
        result = (status, f_out.read().decode("latin-1"), f_err.read().decode("latin-1"),
                  rss, seconds)
    os.remove(out)
    os.remove(err)
    return result


def whole_records(path, width):
    """True when the file is a sequence of width-column lines, each ended by a line feed."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) % (width + 1):
        return False
    return all(data[i + width] == 0x0A and b"\n" not in data[i:i + width]
               for i in range(0, len(data), width + 1))


class InDirectory(unittest.TestCase):
    """A test in a fresh directory of its own, with the names of a run on in.x4."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sequr-faults-")
        self.input = os.path.join(self.dir, "in.x4")
        self.output = self.input + ".sqr"
        self.scratch = self.output + "_"

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Faults(InDirectory):

    def write_input(self, data):
        with open(self.input, "wb") as f:
            f.write(data)
        self.input_digest = digest(self.input)

    def assert_input_kept(self):
        self.assertEqual(digest(self.input), self.input_digest, "the input file changed")

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_full_output_device(self):
        self.write_input(SMALL)
        os.symlink("/dev/full", self.output)
        status, out, err, _ = run([self.input], self.dir)
        self.assertEqual(status, 12, out + err)
        self.assertIn(self.output, err)
        self.assertIn(os.strerror(errno.ENOSPC), err)
        self.assertEqual(os.readlink(self.output), "/dev/full")
        self.assert_input_kept()

    def test_input_that_cannot_be_read(self):
        # A directory, and a file without read permission: both take the not-found
        # path, status 2, and create no file. Root reads any file, so as root the
        # unreadable case runs the binary as the user nobody; under Wine, whose prefix
        # belongs to the user who made it, it is then skipped.
        as_root = os.geteuid() == 0
        as_user = None
        binary = None
        if as_root and not launcher.WINE:
            def as_user():
                os.setgid(65534)
                os.setuid(65534)
            os.chmod(self.dir, 0o777)
            # A copy beside the input: the build tree may be closed to other users.
            binary = os.path.join(self.dir, "sequr")
            shutil.copy(BINARY, binary)
            os.chmod(binary, 0o755)
        cases = [("directory", lambda p: os.mkdir(p), None, errno.EISDIR),
                 ("no read permission",
                  lambda p: (open(p, "wb").write(SMALL), os.chmod(p, 0)), as_user,
                  errno.EACCES)]
        for name, make, preexec, err_no in cases:
            with self.subTest(name):
                if name == "no read permission" and as_root and launcher.WINE:
                    self.skipTest(launcher.POSIX_ONLY)
                path = os.path.join(self.dir, "bad")
                make(path)
                before = sorted(os.listdir(self.dir))
                status, out, err, _ = run([path], self.dir, preexec, binary)
                self.assertEqual(status, 2, out + err)
                self.assertIn(" *** Input file not found ***", out)
                self.assertEqual(err, "sequr: %s: open: %s\n" % (path, os.strerror(err_no)))
                self.assertEqual(sorted(os.listdir(self.dir)), before)
                if os.path.isfile(path):
                    os.chmod(path, 0o600)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), SMALL)
                    os.remove(path)
                else:
                    self.assertEqual(os.listdir(path), [])
                    os.rmdir(path)

    def test_scratch_name_is_a_directory(self):
        self.write_input(SMALL)
        os.mkdir(self.scratch)
        status, out, err, _ = run([self.input], self.dir)
        self.assertEqual(status, 12, out + err)
        self.assertIn(self.scratch, err)
        self.assertTrue(os.path.isdir(self.scratch))
        self.assertTrue(whole_records(self.output, 80))
        self.assert_input_kept()

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_scratch_fails_while_a_large_section_spills(self):
        # RLIMIT_FSIZE (set in the child, SIGXFSZ ignored) makes every write beyond the
        # limit fail with EFBIG; a 40 MB BIB section outgrows the store's memory buffer
        # and then its scratch file hits the limit. The output stays below it.
        limit = 8 * MIB
        line = b"TEXT       " + b"x" * 55 + b"\n"
        count = 40 * MIB // len(line)
        self.write_input(HEAD + b"BIB\n" + line * count + b"ENDBIB\n" + TAIL)
        status, out, err, _ = run([self.input], self.dir, fsize_limit(limit))
        self.assertEqual(status, 12, out + err)
        self.assertIn(self.scratch, err)
        self.assertIn(os.strerror(errno.EFBIG), err)
        self.assertTrue(os.path.exists(self.scratch), "the scratch file was not kept")
        self.assertLessEqual(os.path.getsize(self.scratch), limit)
        self.assertTrue(whole_records(self.output, 80))
        self.assert_input_kept()


def read_or_none(path):
    if not os.path.lexists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def reference_run(data):
    """The binary run on data as the regular file in.x4 of a fresh directory: (status,
    output, scratch file or None, console)."""
    with tempfile.TemporaryDirectory(prefix="sequr-ref-") as d:
        with open(os.path.join(d, "in.x4"), "wb") as f:
            f.write(data)
        status, out, _, _ = run(["in.x4"], d)
        return (status, read_or_none(os.path.join(d, "in.x4.sqr")),
                read_or_none(os.path.join(d, "in.x4.sqr_")), out)


def default_signals(ignored=()):
    """For preexec_fn: the stop signals as a shell starts a foreground command, some of
    them ignored (as nohup does)."""
    def set_up():
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN if sig in ignored else signal.SIG_DFL)
    return set_up


def blocked_in(pid, where):
    """Whether the process sleeps in the kernel function whose name holds where
    ("pipe_read", "wait_for_partner"); merely asleep when the kernel does not tell."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            wchan = f.read().strip()
        with open("/proc/%d/stat" % pid) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return where in wchan if wchan not in ("", "0") else state == "S"


def wait_until(check, proc, what):
    """Polls check() until it holds; fails when the process ends first or time runs out."""
    deadline = time.monotonic() + WAIT
    while not check():
        if proc.poll() is not None:
            raise AssertionError("the run ended (status %s) before %s" % (proc.returncode, what))
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.005)


def open_fifo(path, flags, proc):
    """Opens a FIFO whose other end the binary opens, without blocking on a binary that
    never gets there."""
    deadline = time.monotonic() + WAIT
    while True:
        try:
            fd = os.open(path, flags | os.O_NONBLOCK)
            break
        except OSError as e:
            if e.errno != errno.ENXIO or proc.poll() is not None or time.monotonic() > deadline:
                raise
            time.sleep(0.005)
    fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) & ~os.O_NONBLOCK)
    return fd


class FifoRun:
    """The binary started with the argument in.x4 in directory d, in.x4 being a FIFO that
    the test writes. stdout (unless given) and stderr go to files; proc is the process."""

    def __init__(self, d, preexec_fn=None, stdin=subprocess.DEVNULL, stdout=None):
        self.dir = d
        self.path = os.path.join(d, "in.x4")
        os.mkfifo(self.path)
        self.out = tempfile.TemporaryFile()
        self.err = tempfile.TemporaryFile()
        self.proc = subprocess.Popen([BINARY, "in.x4"], cwd=d, stdin=stdin,
                                     stdout=self.out if stdout is None else stdout,
                                     stderr=self.err, preexec_fn=preexec_fn)
        self.fd = open_fifo(self.path, os.O_WRONLY, self.proc)

    def write(self, data):
        view = memoryview(data)
        while view:
            view = view[os.write(self.fd, view):]

    def unread(self):
        return struct.unpack("i", fcntl.ioctl(self.fd, termios.FIONREAD, b"\0" * 4))[0]

    def wait_blocked(self):
        """Waits until the binary has read all that was written and waits for more."""
        wait_until(lambda: self.unread() == 0 and blocked_in(self.proc.pid, "pipe_read"),
                   self.proc, "the binary to read everything written")

    def close(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None

    def finish(self):
        """Closes the FIFO, waits for the end; returns (status, stdout, stderr)."""
        self.close()
        status = self.proc.wait(timeout=WAIT)
        self.out.seek(0)
        self.err.seek(0)
        result = (status, self.out.read().decode("latin-1"), self.err.read().decode("latin-1"))
        self.out.close()
        self.err.close()
        return result


# SMALL re-sequenced without fault: subentry 001 has no DATA section.
GOOD = SMALL.replace(b"NODATA\n", b"")
# Many entries (their output spans several of the writer's blocks), then the start of a
# BIB section that the input leaves open.
MANY = GOOD * 300
INSIDE_BIB = HEAD + b"BIB                  1          2\nTITLE      Cut short\n"
# A subentry number that is not a number: status 4 and a diagnostic.
BAD_SUBENTRY = b"ENTRY            30001   20100408\nSUBENT        300010x1   20100408\n"


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class Streams(InDirectory):
    """Standard descriptors closed or failing, and a console that cannot be written."""

    def test_closed_descriptors_keep_the_console_out_of_the_files(self):
        # With a descriptor closed, the input or the output would get its number and the
        # console text (or a diagnostic) written to it. The progress lines of many
        # entries fill more than the console's buffer, so they are written during the run.
        cases = [("<&- >&-", (0, 1), GOOD * 1500, 0), (">&- 2>&-", (1, 2), BAD_SUBENTRY, 4),
                 ("<&- >&- 2>&-", (0, 1, 2), GOOD * 1500 + INSIDE_BIB, 1)]
        for what, closed, data, want in cases:
            with self.subTest(what):
                ref_status, ref_output, ref_scratch, _ = reference_run(data)
                self.assertEqual(ref_status, want)
                d = tempfile.mkdtemp(dir=self.dir)
                path = os.path.join(d, "in.x4")
                with open(path, "wb") as f:
                    f.write(data)

                def close_them(fds=closed):
                    for fd in fds:
                        os.close(fd)
                status = subprocess.run([BINARY, "in.x4"], cwd=d, preexec_fn=close_them,
                                        timeout=WAIT).returncode
                self.assertEqual(status, want)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), data)
                self.assertEqual(read_or_none(path + ".sqr"), ref_output)
                self.assertEqual(read_or_none(path + ".sqr_"), ref_scratch)

    def test_failing_standard_input_is_a_console_failure(self):
        with open(os.path.join(self.dir, "a.x4"), "wb") as f:
            f.write(GOOD)
        written = os.path.join(self.dir, "written")
        cases = [("a directory", lambda: os.open(self.dir, os.O_RDONLY), "Is a directory"),
                 ("open for writing only", lambda: os.open(written, os.O_WRONLY | os.O_CREAT),
                  os.strerror(errno.EBADF)),
                 ("closed", None, "end of input reached")]
        for what, make, reason in cases:
            with self.subTest(what):
                fd = make() if make else None
                closer = None if make else (lambda: os.close(0))
                p = subprocess.run([BINARY], cwd=self.dir, stdin=fd, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, preexec_fn=closer, timeout=WAIT)
                if fd is not None:
                    os.close(fd)
                self.assertEqual(p.returncode, 12, p.stderr)
                self.assertEqual(p.stderr, b"sequr: standard input: read answer: %s\n"
                                 % reason.encode())
                self.assertTrue(p.stdout.endswith(b" Input file specs------> "))
                self.assertEqual(sorted(os.listdir(self.dir)),
                                 ["a.x4"] + (["written"] if os.path.exists(written) else []))

    def test_console_that_cannot_be_written(self):
        # A failed console is a failure of its own only when the run has not failed
        # otherwise; the diagnostic comes in every case.
        cases = [("normal end", GOOD, 12, b""),
                 ("format error", b"SUBENT        30001001\n", 1,
                  b"sequr: in.x4:1: a SUBENT record where TRANS, LIB, ARCHIVE, REQUEST, ENTRY "
                  b"or NOENTRY was expected\n"),
                 ("no input file", None, 2,
                  b"sequr: in.x4: open: %s\n" % os.strerror(errno.ENOENT).encode())]
        for what, data, want, told in cases:
            with self.subTest(what):
                d = tempfile.mkdtemp(dir=self.dir)
                path = os.path.join(d, "in.x4")
                if data is not None:
                    with open(path, "wb") as f:
                        f.write(data)
                with open("/dev/full", "wb") as full:
                    p = subprocess.run([BINARY, "in.x4"], cwd=d, stdin=subprocess.DEVNULL,
                                       stdout=full, stderr=subprocess.PIPE, timeout=WAIT)
                self.assertEqual(p.returncode, want, p.stderr)
                # What the run tells of its input comes first.
                self.assertEqual(p.stderr, told + b"sequr: standard output: write: %s\n"
                                 % os.strerror(errno.ENOSPC).encode())
                if data is GOOD:
                    self.assertEqual(read_or_none(path + ".sqr"), reference_run(GOOD)[1])


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class Races(InDirectory):
    """Names changed by another process while the run is under way."""

    def swap_in_link(self, name, target):
        """Puts a symbolic link to target at name in one step, as an attacker would."""
        tmp = name + ".new"
        os.symlink(target, tmp)
        os.rename(tmp, name)

    def test_name_swapped_at_the_output_open(self):
        # The binary stops right before it opens the output; the checks made by name are
        # behind it. What it opens is checked again, and nothing is emptied.
        lib = os.environ.get("SEQUR_PAUSE_OPEN_LIB")
        if not lib:
            self.skipTest("SEQUR_PAUSE_OPEN_LIB not set")
        env = dict(os.environ, LD_PRELOAD=lib, SEQUR_PAUSE_OPEN="in.x4.sqr")
        env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":verify_asan_link_order=0"
        cases = [("the output name becomes a link to the input", self.output, "output"),
                 ("the scratch name becomes a link to the input", self.scratch, "scratch")]
        for what, swapped, role in cases:
            with self.subTest(what):
                for name in (self.input, self.output, self.scratch):
                    if os.path.lexists(name):
                        os.remove(name)
                with open(self.input, "wb") as f:
                    f.write(GOOD)
                with open(self.output, "wb") as f:
                    f.write(b"older output\n")
                with tempfile.TemporaryFile() as err:
                    p = subprocess.Popen([BINARY, "in.x4"], cwd=self.dir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=err)
                    try:
                        _, how = os.waitpid(p.pid, os.WUNTRACED)
                        self.assertTrue(os.WIFSTOPPED(how), "the binary did not stop at the open")
                        self.swap_in_link(swapped, "in.x4")
                    finally:
                        os.kill(p.pid, signal.SIGCONT)
                    status = p.wait(timeout=WAIT)
                    err.seek(0)
                    diagnostic = err.read().decode("latin-1")
                self.assertEqual(status, 12, diagnostic)
                self.assertIn("refused as %s file: it is the input file" % role, diagnostic)
                with open(self.input, "rb") as f:
                    self.assertEqual(f.read(), GOOD, "the input file changed")
                self.assertEqual(os.readlink(swapped), "in.x4")
                if swapped != self.output:
                    with open(self.output, "rb") as f:
                        self.assertEqual(f.read(), b"older output\n", "the output was emptied")

    def test_scratch_name_swapped_while_a_section_is_parked(self):
        # The run's first section goes through the scratch file. While the binary waits
        # for the rest of that section, a link to a private file replaces the scratch
        # file; the section is read back through the file the binary wrote.
        private = os.path.join(self.dir, "private")
        secret = b"TITLE      private text of another file\n"
        with open(private, "wb") as f:
            f.write(secret * 3)
        split = GOOD.index(b"ENDBIB")
        ref_status, ref_output, _, _ = reference_run(GOOD)
        r = FifoRun(self.dir)
        r.write(GOOD[:split])
        wait_until(lambda: os.path.lexists(self.scratch), r.proc, "the scratch file")
        self.swap_in_link(self.scratch, private)
        r.write(GOOD[split:])
        status, out, err = r.finish()
        self.assertEqual(status, ref_status, out + err)
        self.assertEqual(read_or_none(self.output), ref_output)
        with open(private, "rb") as f:
            self.assertEqual(f.read(), secret * 3)
        self.assertEqual(os.readlink(self.scratch), private)  # not the binary's to remove


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class Signals(InDirectory):
    """SIGINT, SIGTERM and SIGHUP end the run as a failure does, then the process."""

    def test_signal_keeps_whole_records_and_ends_the_process(self):
        # The binary waits for more input inside a BIB section when the signal comes: the
        # output holds every record handed to it and the scratch file the section so far,
        # exactly as when the input ends there.
        data = MANY + INSIDE_BIB
        ref_status, ref_output, ref_scratch, _ = reference_run(data)
        self.assertEqual(ref_status, 1)
        self.assertGreater(len(ref_output), 2 * 128 * 1024)
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal.Signals(sig).name):
                d = tempfile.mkdtemp(dir=self.dir)
                r = FifoRun(d, preexec_fn=default_signals())
                r.write(data)
                r.wait_blocked()
                os.kill(r.proc.pid, sig)
                status, out, err = r.finish()
                self.assertEqual(status, -sig, out + err)
                self.assertEqual(err, "")
                output = os.path.join(d, "in.x4.sqr")
                self.assertTrue(whole_records(output, 80))
                self.assertEqual(read_or_none(output), ref_output)
                self.assertEqual(read_or_none(output + "_"), ref_scratch)

    def test_signal_ends_a_run_blocked_before_the_records(self):
        # Blocked at a prompt, or in the open of a FIFO: the signal ends the run at once.
        cases = [("at the input prompt", [], "in.x4", "pipe_read"),
                 ("opening a FIFO input", ["in.x4"], "in.x4", "wait_for_partner"),
                 ("opening a FIFO output", ["in.x4"], "in.x4.sqr", "wait_for_partner")]
        for what, args, fifo, where in cases:
            with self.subTest(what):
                d = tempfile.mkdtemp(dir=self.dir)
                if fifo != "in.x4":
                    with open(os.path.join(d, "in.x4"), "wb") as f:
                        f.write(GOOD)
                os.mkfifo(os.path.join(d, fifo))
                before = sorted(os.listdir(d))
                read_end, write_end = os.pipe()  # an answer that never comes
                p = subprocess.Popen([BINARY] + args, cwd=d, stdin=read_end,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     preexec_fn=default_signals())
                os.close(read_end)
                try:
                    wait_until(lambda: blocked_in(p.pid, where), p, "the binary to block")
                    os.kill(p.pid, signal.SIGTERM)
                    status = p.wait(timeout=WAIT)
                finally:
                    os.close(write_end)
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                self.assertEqual(status, -signal.SIGTERM)
                self.assertEqual(p.stderr.read(), b"")
                p.stderr.close()
                self.assertEqual(sorted(os.listdir(d)), before)

    def test_signal_ends_a_run_blocked_writing_a_pipe(self):
        # The output, or the console, a pipe whose reader has stopped reading: the write
        # that blocks, and the end of the run after it, give way to the signal instead of
        # waiting for ever.
        for what in ("output", "console"):
            with self.subTest(what):
                d = tempfile.mkdtemp(dir=self.dir)
                with open(os.path.join(d, "in.x4"), "wb") as f:
                    # More records than a pipe and a block hold, and a progress line for
                    # each of 12000 entries: more than a pipe holds of console text.
                    f.write(GOOD * 12000)
                console_read, console_write = os.pipe()
                if what == "output":
                    os.mkfifo(os.path.join(d, "in.x4.sqr"))
                p = subprocess.Popen([BINARY, "in.x4"], cwd=d, stdin=subprocess.DEVNULL,
                                     stdout=console_write if what == "console" else subprocess.DEVNULL,
                                     stderr=subprocess.PIPE, preexec_fn=default_signals())
                os.close(console_write)
                reader = (os.open(os.path.join(d, "in.x4.sqr"), os.O_RDONLY)
                          if what == "output" else console_read)  # opened, never read
                capacity = fcntl.fcntl(reader, fcntl.F_GETPIPE_SZ)

                def full():  # the pipe is about full (a write takes whole pages), and
                    # the binary has more to write
                    held = fcntl.ioctl(reader, termios.FIONREAD, b"\0" * 4)
                    return struct.unpack("i", held)[0] > capacity - 16 * 1024
                try:
                    wait_until(full, p, "the binary to block writing")
                    os.kill(p.pid, signal.SIGTERM)
                    status = p.wait(timeout=WAIT)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    if reader != console_read:
                        os.close(reader)
                    os.close(console_read)
                self.assertEqual(status, -signal.SIGTERM)
                self.assertEqual(p.stderr.read(), b"")
                p.stderr.close()

    def test_signal_ignored_at_start_stays_ignored(self):
        data = MANY
        ref_status, ref_output, _, _ = reference_run(data)
        r = FifoRun(self.dir, preexec_fn=default_signals(ignored=(signal.SIGHUP,)))
        r.write(data[:len(data) // 2])
        r.wait_blocked()
        os.kill(r.proc.pid, signal.SIGHUP)
        r.write(data[len(data) // 2:])
        status, out, err = r.finish()
        self.assertEqual(status, ref_status, out + err)
        self.assertEqual(read_or_none(os.path.join(self.dir, "in.x4.sqr")), ref_output)


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class BlockingOpens(InDirectory):
    """A FIFO at the input or output name, whose open blocks until its other end opens."""

    def test_console_is_shown_while_an_open_blocks(self):
        # A FIFO blocks its open until its other end is opened; the console shows the
        # dialogue up to that open meanwhile.
        ref_status, ref_output, _, _ = reference_run(GOOD)
        cases = [("input", "in.x4", b" Input file specs------>  Input file: in.x4\n"),
                 ("output", "in.x4.sqr", b" Output file specs----->  Output file: in.x4.sqr\n")]
        for what, fifo, last_line in cases:
            with self.subTest(what):
                d = tempfile.mkdtemp(dir=self.dir)
                if fifo != "in.x4":
                    with open(os.path.join(d, "in.x4"), "wb") as f:
                        f.write(GOOD)
                path = os.path.join(d, fifo)
                os.mkfifo(path)
                p = subprocess.Popen([BINARY, "in.x4"], cwd=d, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    console = b""
                    deadline = time.monotonic() + WAIT
                    while not console.endswith(last_line):
                        left = deadline - time.monotonic()
                        ready, _, _ = select.select([p.stdout], [], [], max(left, 0))
                        if not ready:
                            self.fail("the console shows %r while the open blocks" % console)
                        chunk = os.read(p.stdout.fileno(), 65536)
                        if not chunk:
                            self.fail("the run ended: %r" % console)
                        console += chunk
                    # The console line comes right before the open: it may not block yet.
                    wait_until(lambda: blocked_in(p.pid, "wait_for_partner"), p,
                               "the open to block")
                    if fifo == "in.x4":
                        fd = open_fifo(path, os.O_WRONLY, p)
                        os.write(fd, GOOD)
                        os.close(fd)
                        got = None
                    else:
                        fd = open_fifo(path, os.O_RDONLY, p)
                        got = b""
                        while chunk := os.read(fd, 65536):
                            got += chunk
                        os.close(fd)
                    p.stdout.read()
                    status = p.wait(timeout=WAIT)
                finally:
                    if p.poll() is None:
                        p.kill()
                        p.wait()
                    p.stdout.close()
                    p.stderr.close()
                self.assertEqual(status, ref_status)
                if got is None:
                    got = read_or_none(os.path.join(d, "in.x4.sqr"))
                self.assertEqual(got, ref_output)


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class Memory(InDirectory):
    def test_too_little_memory_is_a_failure_before_the_output_is_touched(self):
        # Address-space limits from where the binary can just be loaded to where it runs:
        # either the run ends normally, or it fails with a diagnostic before it has created
        # or emptied any file. Never an abort.
        if sanitized():
            self.skipTest("sanitizer build: its memory is not the tool's")
        ref_status, ref_output, _, _ = reference_run(GOOD)
        with open(self.input, "wb") as f:
            f.write(GOOD)
        seen = set()
        for kib in range(2000, 20001, 250):
            with open(self.output, "wb") as f:
                f.write(b"older output\n")

            def limit(k=kib):
                resource.setrlimit(resource.RLIMIT_AS, (k * 1024, k * 1024))
            status, out, err, _ = run(["in.x4"], self.dir, limit)
            if status == 127 and ("error while loading shared libraries" in err or
                                  "cannot allocate TLS data structures" in err):
                continue  # too little to start the process at all
            seen.add(status)
            with self.subTest(kib=kib):
                if status == 12:
                    self.assertEqual(err, "sequr: memory: allocate: Cannot allocate memory\n")
                    self.assertEqual(read_or_none(self.output), b"older output\n")
                else:
                    self.assertEqual(status, ref_status, err)
                    self.assertEqual(read_or_none(self.output), ref_output)
                self.assertFalse(os.path.lexists(self.scratch))
                with open(self.input, "rb") as f:
                    self.assertEqual(f.read(), GOOD)
        self.assertEqual(seen, {12, 0}, "the limits did not reach both ends")


class Volume(unittest.TestCase):
    """Peak memory and time on big inputs; measured only on a build without sanitizers."""

    def setUp(self):
        if sanitized():
            self.skipTest("sanitizer build: memory and time are not the tool's")
        if launcher.WINE:
            self.skipTest("under Wine: memory and time are Wine's as much as the tool's")
        self.dir = tempfile.mkdtemp(prefix="sequr-volume-")
        self.input = os.path.join(self.dir, "in.x4")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def long_line_run(self, size):
        # The start of a BIB section, then a line of size bytes (a sparse file: NUL
        # bytes, no line feed) that ends the input inside the section.
        head = HEAD + b"BIB\nTITLE      "
        with open(self.input, "wb") as f:
            f.write(head)
            f.truncate(len(head) + size)
        result = measured_run([self.input], self.dir)
        with open(self.input, "rb") as f:
            self.assertEqual(f.read(len(head)), head)
            zeros = bytes(16 * MIB)
            rest = size
            while rest:
                block = f.read(min(rest, len(zeros)))
                self.assertEqual(block, zeros[:len(block)], "the input file changed")
                rest -= len(block)
            self.assertEqual(f.read(1), b"")
        os.remove(self.input)
        return result

    def test_gigabyte_line_without_line_feed(self):
        small = self.long_line_run(100 * MIB)
        big = self.long_line_run(1024 * MIB)
        for status, out, err, rss, _ in (small, big):
            self.assertEqual(status, 1, out + err)
            self.assertIn(" **** Input file format error - execution terminated", out)
            self.assertLess(rss, 16 * 1024, "peak memory (KiB)")
        print("test_faults: 100 MB line %.2fs %d KiB, 1 GB line %.2fs %d KiB"
              % (small[4], small[3], big[4], big[3]), file=sys.stderr)
        self.assertLess(big[4], 25 * small[4] + 1.0,
                        "time %.2fs for 1 GB against %.2fs for 100 MB" % (big[4], small[4]))

    def section_run(self, size):
        # One DATA section of size bytes in subentry 002 (subentry 001 has no DATA
        # section): two fields per row, one line per row.
        rows = size // 23
        body = b"".join(b"%-11d%-11d\n" % (i, i) for i in range(10000))
        with open(self.input, "wb") as f:
            f.write(HEAD.replace(b"30001001", b"30001002") +
                    b"NOBIB\nNOCOMMON\nDATA\nEN         DATA\nMEV        MB\n")
            for _ in range(rows // 10000):
                f.write(body)
            f.write(b"ENDDATA\n" + TAIL)
        records = 10 + (rows // 10000) * 10000
        before = digest(self.input)
        result = measured_run([self.input], self.dir)
        self.assertEqual(digest(self.input), before, "the input file changed")
        output = self.input + ".sqr"
        self.assertEqual(os.path.getsize(output), (records + 2) * 81)
        self.assertFalse(os.path.lexists(output + "_"))
        os.remove(output)
        os.remove(self.input)
        return result

    def test_hundred_megabyte_section(self):
        small = self.section_run(10 * 1000 * 1000)
        big = self.section_run(100 * 1000 * 1000)
        for status, out, err, rss, _ in (small, big):
            self.assertEqual(status, 0, out + err)
            # The section's records pass sequence number 99999.
            self.assertEqual(err, "sequr: %s:2: warning: sequence numbers of subentry "
                             "30001002 pass 99999 and are written as *****\n" % self.input)
            self.assertLess(rss, 16 * 1024, "peak memory (KiB)")
        print("test_faults: 10 MB section %.2fs %d KiB, 100 MB section %.2fs %d KiB"
              % (small[4], small[3], big[4], big[3]), file=sys.stderr)
        self.assertLess(big[4], 25 * small[4] + 1.0,
                        "time %.2fs for 100 MB against %.2fs for 10 MB" % (big[4], small[4]))


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_faults.py <sequr binary> <tests/data directory>")
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
