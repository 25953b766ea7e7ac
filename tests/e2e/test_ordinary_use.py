#!/usr/bin/env python3
"""Ordinary ways of calling the tool that once lost output or reported success, tested on
the built binary: the console redirected to the run's own files, a scratch file that
cannot be created over an old output, two runs writing one output, and the console at a
stop signal.

Usage: test_ordinary_use.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import errno
import fcntl
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

import launcher
import test_faults
from test_faults import (GOOD, WAIT, FifoRun, InDirectory, default_signals, digest,
                         read_or_none, reference_run, whole_records)

OLD = b"older output, kept byte for byte\n"
NULL_DEVICE = "NUL" if launcher.WINE else os.devnull


def entries(first, count):
    """count entries like GOOD with the accession numbers first, first + 1, ..."""
    return b"".join(GOOD.replace(b"30001", b"%05d" % n) for n in range(first, first + count))


def start(args, cwd, stdin=subprocess.DEVNULL, stdout=None, stderr=None, preexec_fn=None):
    return subprocess.Popen(launcher.command(test_faults.BINARY, args), cwd=cwd, stdin=stdin,
                            stdout=stdout, stderr=stderr, preexec_fn=preexec_fn)


def read_back(f):
    f.seek(0)
    return launcher.console(f.read()).decode("latin-1")


def run_redirected(args, cwd, name, append, streams, stdin=subprocess.DEVNULL):
    """Runs the binary with the console streams named in streams ("out", "err") on the
    file name, appended to when append; returns (status, what the other stream got). On
    Windows the redirection is made by its command interpreter, whose handles are those
    of a Windows program; the handles Wine gives a program from a POSIX process do not
    tell which file they write to."""
    with tempfile.TemporaryFile() as other:
        if launcher.WINE:
            to = ">>" if append else ">"
            redirect = (" %s %s 2>&1" % (to, name) if len(streams) == 2 else
                        " %s%s %s" % ("" if streams == ("out",) else "2", to, name))
            exe = "Z:" + test_faults.BINARY.replace("/", "\\")
            command = launcher.PREFIX + ["cmd", "/c", " ".join([exe] + args) + redirect]
            p = subprocess.Popen(command, cwd=cwd, stdin=stdin, stdout=other, stderr=other)
            return p.wait(WAIT), read_back(other)
        with open(os.path.join(cwd, name), "ab" if append else "wb") as on_file:
            out = on_file if "out" in streams else other
            err = on_file if "err" in streams else other
            status = start(args, cwd, stdin=stdin, stdout=out, stderr=err).wait(WAIT)
        return status, read_back(other)


class ConsoleOnTheRunsFiles(InDirectory):
    """Standard output or standard error a regular file that is also the input, the output
    or the scratch file: refused before anything reaches that file."""

    def setUp(self):
        super().setUp()
        with open(self.input, "wb") as f:
            f.write(GOOD)

    def test_named_on_the_command_line(self):
        # (what, the file the console writes to, mode, which streams, role, name, the
        # operation): the diagnostic goes to the stream that is not that file.
        cases = [
            ("standard output is the output", "in.x4.sqr", False, ("out",), "output", "create"),
            ("standard error is the output", "in.x4.sqr", False, ("err",), "output", "create"),
            ("both streams are the output", "in.x4.sqr", False, ("out", "err"), "output",
             "create"),
            ("standard output is the scratch file", "in.x4.sqr_", False, ("out",), "scratch",
             "create"),
            ("standard output appends to the input", "in.x4", True, ("out",), "input", "open"),
            ("standard error appends to the input", "in.x4", True, ("err",), "input", "open"),
        ]
        for what, name, append, streams, role, op in cases:
            with self.subTest(what):
                for path in (self.output, self.scratch):
                    if os.path.lexists(path):
                        os.remove(path)
                if name != "in.x4.sqr":
                    with open(self.output, "wb") as f:
                        f.write(OLD)
                console = os.path.join(self.dir, name)
                status, told = run_redirected(["in.x4"], self.dir, name, append, streams)
                self.assertEqual(status, 12, told)
                stream = "standard output" if "out" in streams else "standard error"
                want = "sequr: %s: %s: refused as %s file: it is %s\n" % (name, op, role, stream)
                self.assertEqual(told, want if len(streams) == 1 else "")
                with open(self.input, "rb") as f:
                    self.assertEqual(f.read(), GOOD, "the input file changed")
                if name != "in.x4":
                    self.assertEqual(read_or_none(console), b"", "the console's file was written")
                if name != "in.x4.sqr":
                    self.assertEqual(read_or_none(self.output), OLD, "the old output changed")
                if name != "in.x4.sqr_":
                    self.assertFalse(os.path.lexists(self.scratch))

    def test_named_at_the_dialogue(self):
        # The console has shown the dialogue when the name is typed: the file holds that
        # and nothing more, no record.
        out_path = os.path.join(self.dir, "out.sqr")
        with open(out_path, "wb") as f:
            f.write(OLD)
        with tempfile.TemporaryFile() as answers:
            answers.write(b"in.x4\nout.sqr\n")
            answers.seek(0)
            status, told = run_redirected([], self.dir, "out.sqr", True, ("out",), answers)
        self.assertEqual(status, 12, told)
        self.assertEqual(told, "sequr: out.sqr: create: refused as output file: "
                               "it is standard output\n")
        with open(out_path, "rb") as f:
            text = launcher.console(f.read())
        self.assertTrue(text.startswith(OLD), text)
        self.assertTrue(text.endswith(b" Output file specs-----> "), text)
        self.assertNotIn(b"ENTRY", text)
        self.assertFalse(os.path.lexists(os.path.join(self.dir, "out.sqr_")))

    def test_null_device_as_console_and_output(self):
        with open(os.devnull, "wb") as null, tempfile.TemporaryFile() as answers:
            answers.write(b"in.x4\n%s\n" % NULL_DEVICE.encode())
            answers.seek(0)
            status = start([], self.dir, stdin=answers, stdout=null, stderr=null).wait(WAIT)
        self.assertEqual(status, 0)
        self.assertEqual(sorted(os.listdir(self.dir)), ["in.x4"])


# An input without a section to count: subentry 002 has NOBIB, NOCOMMON and NODATA.
NOBIB_ONLY = (b"ENTRY            30001   20100408\nSUBENT        30001002   20100408\n"
              b"NOBIB\nNOCOMMON\nNODATA\nENDSUBENT\nENDENTRY\n")


class ScratchBeforeEmptying(InDirectory):
    """The scratch file is made before the output is emptied."""

    def obstacles(self):
        # (what, make, undo, the system's reason, why it cannot be set up or None): each
        # keeps the scratch file from being made.
        unwritable = launcher.POSIX_ONLY if launcher.WINE else None
        return [("a directory at the scratch name", lambda: os.mkdir(self.scratch),
                 lambda: os.rmdir(self.scratch), os.strerror(errno.EISDIR), None),
                ("a directory the user may not write", lambda: os.chmod(self.dir, 0o555),
                 lambda: os.chmod(self.dir, 0o777), os.strerror(errno.EACCES), unwritable)]

    def as_user(self):
        """(preexec_fn, binary) that run the binary as a user other than root, who does
        not write into any directory: as root, the user nobody and a copy of the binary
        beside the input (the build tree may be closed to other users)."""
        if launcher.WINE or os.geteuid() != 0:
            return None, None

        def nobody():
            os.setgid(65534)
            os.setuid(65534)
        os.chmod(self.dir, 0o777)
        binary = os.path.join(self.dir, "sequr")
        shutil.copy(test_faults.BINARY, binary)
        os.chmod(binary, 0o755)
        return nobody, binary

    def test_scratch_that_cannot_be_made_leaves_the_old_output(self):
        # Also an input with no section to count, which ran without a scratch file and
        # succeeded before: the scratch file is made before anything is read.
        inputs = [("sections", GOOD), ("empty", b""), ("NOBIB only", NOBIB_ONLY)]
        user, binary = self.as_user()
        for obstacle, make, undo, reason, cannot in self.obstacles():
            for what, data in inputs:
                with self.subTest(obstacle=obstacle, input=what):
                    if cannot:
                        self.skipTest(cannot)
                    with open(self.input, "wb") as f:
                        f.write(data)
                    with open(self.output, "wb") as f:
                        f.write(OLD)
                    os.chmod(self.output, 0o666)
                    make()
                    try:
                        status, out, err, _ = test_faults.run(["in.x4"], self.dir, user, binary)
                    finally:
                        undo()
                    self.assertEqual(status, 12, out + err)
                    self.assertEqual(err, "sequr: in.x4.sqr_: create: %s\n" % reason)
                    self.assertEqual(read_or_none(self.output), OLD)
                    self.assertEqual(read_or_none(self.input), data)
                    # Without the obstacle the run succeeds and leaves no scratch file.
                    status, out, err, _ = test_faults.run(["in.x4"], self.dir, user, binary)
                    self.assertEqual(status, 0, out + err)
                    self.assertTrue(whole_records(self.output, 80))
                    self.assertFalse(os.path.lexists(self.scratch))


class TwoRuns(InDirectory):
    """A regular output is locked before it is emptied."""

    LOCKED = "sequr: in.x4.sqr: lock: another run is writing this file\n"

    def second_run(self):
        """A run on another input whose output name, typed at the dialogue, is in.x4.sqr:
        (status, stderr)."""
        with open(os.path.join(self.dir, "b.x4"), "wb") as f:
            f.write(GOOD)
        with tempfile.TemporaryFile() as answers, tempfile.TemporaryFile() as err:
            answers.write(b"b.x4\nin.x4.sqr\n")
            answers.seek(0)
            status = start([], self.dir, stdin=answers, stdout=subprocess.DEVNULL,
                           stderr=err).wait(WAIT)
            return status, read_back(err)

    @unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
    def test_second_run_is_refused_while_the_first_writes(self):
        # The first run reads a FIFO and waits inside its first BIB section for the
        # rest: its scratch file holds the section so far.
        data = entries(30001, 400)
        split = data.index(b"ENDBIB")
        ref_status, ref_output, _, _ = reference_run(data)
        first = FifoRun(self.dir)
        try:
            first.write(data[:split])
            first.wait_blocked()
            output = read_or_none(self.output)
            scratch = read_or_none(self.scratch)
            self.assertIsNotNone(scratch, "the first run has no scratch file")
            status, err = self.second_run()
            self.assertEqual(status, 12, err)
            self.assertEqual(err, self.LOCKED)
            self.assertEqual(read_or_none(self.output), output)
            self.assertEqual(read_or_none(self.scratch), scratch)
            first.write(data[split:])
        finally:
            status, out, err = first.finish()
        self.assertEqual(status, ref_status, out + err)
        self.assertEqual(read_or_none(self.output), ref_output)
        self.assertFalse(os.path.lexists(self.scratch))

    def test_output_locked_by_another_process(self):
        # A record lock over the whole file, as a run takes it (under Wine the Windows
        # lock of the binary meets the POSIX lock of this process).
        with open(self.output, "wb") as f:
            f.write(OLD)
        with open(self.scratch, "wb") as f:
            f.write(b"the other run's scratch file\n")
        with open(self.output, "r+b") as held:
            fcntl.lockf(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            status, err = self.second_run()
        self.assertEqual(status, 12, err)
        self.assertEqual(err, self.LOCKED)
        self.assertEqual(read_or_none(self.output), OLD)
        self.assertEqual(read_or_none(self.scratch), b"the other run's scratch file\n")
        os.remove(self.scratch)
        status, err = self.second_run()  # the lock released
        self.assertEqual(status, 0, err)
        self.assertEqual(read_or_none(self.output), reference_run(GOOD)[1])


ENTRY_LINE = re.compile(r"^ (\d{5})$", re.M)


@unittest.skipIf(launcher.WINE, launcher.POSIX_ONLY)
class ConsoleAtAStop(InDirectory):
    """After a stop signal the console ends level with the output."""

    def test_console_is_level_with_the_output(self):
        # 1500 entries show more progress lines than the console's buffer holds; the run
        # then waits inside a BIB section of entry 31501 when the signal comes. The entry
        # lines shown are those of the entries the output holds, the last one included.
        data = entries(30001, 1500) + entries(31501, 1)[:GOOD.index(b"ENDBIB")]
        for console in ("file", "pipe that reads", "terminal"):
            with self.subTest(console):
                d = tempfile.mkdtemp(dir=self.dir)
                shown, stdout, close_after_start = self.console_of(console)
                r = FifoRun(d, preexec_fn=default_signals(), stdout=stdout)
                for fd in close_after_start:
                    os.close(fd)
                try:
                    r.write(data)
                    r.wait_blocked()
                    r.proc.send_signal(signal.SIGTERM)
                finally:
                    status, _, err = r.finish()
                self.assertEqual(status, -signal.SIGTERM)
                self.assertEqual(err, "")
                with open(os.path.join(d, "in.x4.sqr"), "rb") as f:
                    records = f.read().split(b"\n")[:-1]
                held = []
                for rec in records:
                    entry = rec[66:71].decode()
                    if rec.startswith(b"ENTRY ") and entry not in held:
                        held.append(entry)
                self.assertEqual(held[-1], "31501")
                self.assertEqual(ENTRY_LINE.findall(shown()), held)

    def test_fifo_output_that_reads_gets_the_last_block(self):
        # A stop while records are being made from a regular input: an output FIFO whose
        # reader still reads gets every record handed to the output, the last block
        # included, and the console names the entry of its last record.
        d = tempfile.mkdtemp(dir=self.dir)
        with open(os.path.join(d, "in.x4"), "wb") as f:
            f.write(entries(30001, 40000))
        fifo = os.path.join(d, "in.x4.sqr")
        os.mkfifo(fifo)
        console = tempfile.TemporaryFile(dir=self.dir)
        self.addCleanup(console.close)
        proc = start(["in.x4"], d, stdout=console, stderr=subprocess.PIPE,
                     preexec_fn=default_signals())
        got = bytearray()
        with open(fifo, "rb") as f:
            while chunk := f.read1(65536):
                if len(got) < 1 << 20 <= len(got) + len(chunk):
                    proc.send_signal(signal.SIGTERM)
                got += chunk
        self.assertEqual(proc.wait(WAIT), -signal.SIGTERM)
        self.assertEqual(proc.stderr.read(), b"")
        proc.stderr.close()
        records = bytes(got).split(b"\n")
        self.assertEqual(records.pop(), b"")  # whole records only
        self.assertTrue(all(len(rec) == 80 for rec in records))
        self.assertLess(len(records), 40000 * 3)  # the stop came before the end
        held = []
        for rec in records:
            entry = rec[66:71].decode()
            if rec.startswith(b"ENTRY ") and entry not in held:
                held.append(entry)
        self.assertEqual(ENTRY_LINE.findall(read_back(console)), held)

    def console_of(self, kind):
        """(a function giving the console text once the run has ended, the stdout to
        give the run, descriptors to close once it has started)."""
        if kind == "file":
            f = tempfile.TemporaryFile(dir=self.dir)
            self.addCleanup(f.close)
            return lambda: read_back(f), f, []
        if kind == "pipe that reads":
            read_end, write_end = os.pipe()
        else:
            read_end, write_end = pty.openpty()
        got = []

        def drain():
            while True:
                try:
                    chunk = os.read(read_end, 65536)
                except OSError:  # a terminal whose other side has closed
                    chunk = b""
                if not chunk:
                    break
                got.append(chunk)
            os.close(read_end)
        reader = threading.Thread(target=drain)
        reader.start()

        def shown():
            reader.join(WAIT)
            return b"".join(got).replace(b"\r\n", b"\n").decode("latin-1")
        return shown, write_end, [write_end]


if __name__ == "__main__":
    if len(sys.argv) < 3:
        sys.exit("usage: test_ordinary_use.py <sequr binary> <tests/data directory>")
    test_faults.BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
