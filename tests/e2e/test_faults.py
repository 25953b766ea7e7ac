#!/usr/bin/env python3
"""Faults and hostile input, tested on the built binary: a full output device, inputs
that cannot be read, a scratch file that cannot be created or fails while a large
section spills, a 1 GB line without a line feed and a 100 MB section (peak memory and
time). Every test checks that the input file is byte-identical afterwards.

Usage: test_faults.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import errno
import hashlib
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import launcher

BINARY = None
MIB = 1024 * 1024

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
    """True when the binary carries AddressSanitizer: its memory and speed are not
    those of the tool."""
    with open(BINARY, "rb") as f:
        return b"__asan_init" in f.read()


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


class Faults(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="sequr-faults-")
        self.input = os.path.join(self.dir, "in.x4")
        self.output = self.input + ".sqr"
        self.scratch = self.output + "_"

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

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
        cases = [("directory", lambda p: os.mkdir(p), None),
                 ("no read permission",
                  lambda p: (open(p, "wb").write(SMALL), os.chmod(p, 0)), as_user)]
        for name, make, preexec in cases:
            with self.subTest(name):
                if name == "no read permission" and as_root and launcher.WINE:
                    self.skipTest(launcher.POSIX_ONLY)
                path = os.path.join(self.dir, "bad")
                make(path)
                before = sorted(os.listdir(self.dir))
                status, out, err, _ = run([path], self.dir, preexec, binary)
                self.assertEqual(status, 2, out + err)
                self.assertIn(" *** Input file not found ***", out)
                self.assertEqual(err, "")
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
            self.assertEqual(err, "")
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
