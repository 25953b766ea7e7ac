#!/usr/bin/env python3
"""Writes that fail or wait and stops that come inside a line, tested on the built
binary: a console or output pipe whose reader leaves, a non-blocking console pipe, a
file-size limit and a full file system, a stop inside an input line that never ends, and
an answer that never ends. Each case compares what the run leaves with a run of the
same input without the fault.

Usage: test_write_failures.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import errno
import fcntl
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import launcher
import test_faults as faults

BINARY = None
WAIT = faults.WAIT
# Many entries: more output than the writer's first block and its ring hold, and a
# progress line for each of them, more console text than a pipe holds.
LARGE = faults.GOOD * 12000


def start(args, cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, preexec_fn=None):
    return subprocess.Popen(launcher.command(BINARY, args), cwd=cwd, stdin=stdin,
                            stdout=stdout, stderr=subprocess.PIPE, preexec_fn=preexec_fn)


def finish(p):
    """Waits for the end of p; returns (status, stderr as text)."""
    try:
        _, err = p.communicate(timeout=WAIT)
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    return p.returncode, launcher.console(err).decode("latin-1")


def as_shell_starts_it():
    """For preexec_fn: SIGPIPE and SIGXFSZ at their default actions, as a shell starts a
    command (Python ignores SIGPIPE in its children otherwise)."""
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)
    signal.signal(signal.SIGXFSZ, signal.SIG_DFL)
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


class InDirectory(faults.InDirectory):

    def write_input(self, data):
        with open(self.input, "wb") as f:
            f.write(data)

    def assert_output_whole(self, data):
        """The output is what a run without the fault writes."""
        self.assertEqual(faults.read_or_none(self.output), faults.reference_run(data)[1])


class ReaderLeaves(InDirectory):
    """The console, or the output, a pipe whose reader goes away."""

    def test_console_pipe_closed(self):
        # As in `sequr in.x4 | head -1`: the run finishes the output whole and fails.
        self.write_input(LARGE)
        read_end, write_end = os.pipe()
        p = start([self.input], self.dir, stdout=write_end, preexec_fn=(
            None if launcher.WINE else as_shell_starts_it))
        os.close(write_end)
        os.read(read_end, 1)  # the first byte of the banner, then the reader leaves
        os.close(read_end)
        status, err = finish(p)
        self.assertEqual(status, 12, err)
        self.assertEqual(err, "sequr: standard output: write: %s\n" % os.strerror(errno.EPIPE))
        self.assert_output_whole(LARGE)

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_output_fifo_reader_leaves(self):
        self.write_input(LARGE)
        os.mkfifo(self.output)
        p = start([self.input], self.dir, preexec_fn=as_shell_starts_it)
        faults.wait_until(lambda: faults.blocked_in(p.pid, "wait_for_partner"), p,
                          "the binary to open the output")
        reader = os.open(self.output, os.O_RDONLY)
        got = os.read(reader, 81)  # the first record, then the reader leaves
        os.close(reader)
        status, err = finish(p)
        self.assertEqual(status, 12, err)
        self.assertEqual(err, "sequr: %s: write: %s\n" % (self.output, os.strerror(errno.EPIPE)))
        self.assertEqual(got, faults.reference_run(LARGE)[1][:len(got)])


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class NonBlockingConsole(InDirectory):

    def test_console_waits_until_writable(self):
        # The pipe fills while the reader sleeps: the run waits for room, and the console
        # arrives whole.
        self.write_input(LARGE)
        console = faults.reference_run(LARGE)[3].encode("latin-1")
        self.assertGreater(len(console), 65536)  # more than the pipe holds
        read_end, write_end = os.pipe()
        fcntl.fcntl(write_end, fcntl.F_SETFL, fcntl.fcntl(write_end, fcntl.F_GETFL) | os.O_NONBLOCK)
        p = start(["in.x4"], self.dir, stdout=write_end)
        os.close(write_end)
        got = []

        def read_slowly():
            time.sleep(0.3)
            while True:
                block = os.read(read_end, 4096)
                if not block:
                    break
                got.append(block)
                time.sleep(0.001)
        reader = threading.Thread(target=read_slowly)
        reader.start()
        status, err = finish(p)
        reader.join(WAIT)
        os.close(read_end)
        self.assertEqual(status, 0, err)
        self.assertEqual(err, "")
        self.assertEqual(b"".join(got), console)
        self.assert_output_whole(LARGE)


def mounted_tmpfs(path, size):
    """Mounts a tmpfs of size bytes at path; the reason when the machine cannot."""
    if os.geteuid() != 0 or shutil.which("mount") is None:
        return "mounting a small file system needs root and mount(8)"
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d" % size, "tmpfs", path],
                       capture_output=True, text=True)
    return None if r.returncode == 0 else "tmpfs cannot be mounted here: " + r.stderr.strip()


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class PartWritten(InDirectory):
    """A write that fails part-way: a diagnostic naming the output, status 12, and an
    output of whole records, a beginning of the output a run without the fault writes."""

    def check_cut(self, status, err, reason, data):
        # The output's diagnostic comes first (on a full file system the scratch file,
        # kept with the section under way, may fail too).
        self.assertEqual(status, 12, err)
        self.assertEqual(err.splitlines()[0],
                         "sequr: %s: write: %s" % (self.output, os.strerror(reason)))
        output = faults.read_or_none(self.output)
        self.assertGreater(len(output), 0)
        self.assertTrue(faults.whole_records(self.output, 80), "a record was cut")
        self.assertEqual(output, faults.reference_run(data)[1][:len(output)])

    def test_file_size_limit(self):
        # SIGXFSZ at its default action would end the process with nothing said.
        limit = 1000 * 1000  # not a multiple of 81: the last write stops inside a record

        def limited():
            as_shell_starts_it()
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
        self.write_input(LARGE)
        p = start([self.input], self.dir, preexec_fn=limited)
        status, err = finish(p)
        self.check_cut(status, err, errno.EFBIG, LARGE)
        self.assertEqual(os.path.getsize(self.output), limit - limit % 81)

    def test_full_file_system(self):
        mount = os.path.join(self.dir, "small")
        os.mkdir(mount)
        reason = mounted_tmpfs(mount, 1024 * 1024)
        if reason:
            self.skipTest(reason)
        try:
            self.input = os.path.join(mount, "in.x4")
            self.output = self.input + ".sqr"
            data = faults.GOOD * 1500  # 0.6 MB of input, 1.6 MB of output
            self.write_input(data)
            p = start([self.input], mount)
            status, err = finish(p)
            self.check_cut(status, err, errno.ENOSPC, data)
        finally:
            subprocess.run(["umount", mount], check=False)


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class EndlessLines(InDirectory):
    """A stop inside a line that never ends is honoured within about a second."""

    def test_stop_inside_an_endless_input_line(self):
        sparse = os.path.join(self.dir, "sparse.x4")
        with open(sparse, "wb") as f:
            f.truncate(1 << 40)  # a terabyte of zeros that takes no room
        for what, path in (("huge sparse file", sparse), ("/dev/zero", "/dev/zero")):
            with self.subTest(what):
                d = tempfile.mkdtemp(dir=self.dir)
                p = start([path], d, preexec_fn=as_shell_starts_it)
                time.sleep(0.1)  # inside the first line
                self.assertIsNone(p.poll(), "the run ended before the stop")
                sent = time.monotonic()
                os.kill(p.pid, signal.SIGTERM)
                status, err = finish(p)
                self.assertLess(time.monotonic() - sent, 1.5)
                self.assertEqual(status, -signal.SIGTERM, err)
                self.assertEqual(err, "")

    def test_answer_that_never_ends(self):
        # Standard input that never sends a line end: refused once it passes any name.
        with open(os.path.join(self.dir, "a.x4"), "wb") as f:
            f.write(faults.GOOD)
        with open("/dev/zero", "rb") as zeros:
            p = start([], self.dir, stdin=zeros)
            status, err = finish(p)
        self.assertEqual(status, 12, err)
        self.assertEqual(err, "sequr: %s...: open: refused as input file: name longer than "
                         "400 characters\n" % ("\0" * 400))
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.x4"])


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_write_failures.py <sequr binary> <tests/data directory>")
    BINARY = os.path.abspath(sys.argv[1])
    faults.BINARY = BINARY
    unittest.main(argv=sys.argv[:1], verbosity=2)
