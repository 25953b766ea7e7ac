#!/usr/bin/env python3
"""The console dialogue of the built sequr binary in a real pseudo-terminal: both modes
byte for byte as the terminal shows them (the user's typed answers echoed, line feeds
shown as CR LF, the error stream's lines where they come), the retry loop for a
missing input name with the reason for each name tried, and each prompt on the
terminal before its answer is sent: an answer is typed only once the prompt is there,
so a prompt left in a buffer makes the test time out.

Usage: test_dialogue.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import launcher

BINARY = None
WAIT = 20.0  # seconds to wait for a prompt or for the end of the run

MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()

# One small entry that re-sequences without fault.
ENTRY = (
    "ENTRY            30001   20100408\n"
    "SUBENT        30001001   20100408\n"
    "BIB                  1          1\n"
    "TITLE      A small entry\n"
    "ENDBIB               1\n"
    "NOCOMMON             0          0\n"
    "ENDSUBENT            4\n"
    "ENDENTRY             1\n"
).encode()

INPUT_PROMPT = b" Input file specs------> "
OUTPUT_PROMPT = b" Output file specs-----> "
RETRY_PROMPT = b"     Enter new file or <cr> to exit--> "


def banner():
    t = time.localtime()
    date = "%02d-%s-%04d" % (t.tm_mday, MONTHS[t.tm_mon - 1], t.tm_year)
    return ("\n SEQUR (Version 2010-04-08) run on %s\n %s\n" % (date, "-" * 41)).encode()


def crlf(data):
    """Program output as the terminal shows it."""
    return data.replace(b"\n", b"\r\n")


class Terminal:
    """The binary run in a pseudo-terminal in directory cwd. answers is a list of
    (prompt, line): line is typed once the terminal shows prompt at its end."""

    def __init__(self, args, cwd, answers):
        self.transcript = b""
        pid, fd = pty.fork()
        if pid == 0:
            try:
                os.chdir(cwd)
                command = launcher.command(BINARY, args)
                os.execvp(command[0], command)
            finally:
                os._exit(127)
        self.pid, self.fd = pid, fd
        try:
            for prompt, line in answers:
                if not self.read_until(lambda: self.transcript.endswith(prompt)):
                    raise AssertionError("prompt %r not on the terminal; it shows %r"
                                         % (prompt, self.transcript))
                os.write(fd, line + b"\n")
            self.read_until(lambda: False)  # to the end of the run
            _, status = os.waitpid(pid, 0)
            self.status = os.waitstatus_to_exitcode(status)
        except BaseException:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)
            raise
        finally:
            os.close(fd)

    def read_until(self, done):
        """Reads the terminal until done() holds (True) or the program's side closes
        (False). Fails when neither happens in time."""
        deadline = time.monotonic() + WAIT
        while not done():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("timed out; the terminal shows %r" % self.transcript)
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                data = os.read(self.fd, 65536)
            except OSError:  # EIO: every holder of the terminal has closed it
                return False
            if not data:
                return False
            self.transcript += data
        return True


@unittest.skipIf(launcher.WINE, "needs a POSIX terminal: under Wine a terminal is Wine's "
                 "console, which adds cursor escape sequences")
class DialogueTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, data=ENTRY):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def files(self):
        return sorted(os.listdir(self.dir))

    def run_dialogue(self, args, answers):
        """Runs the binary in the terminal; reruns when the date changes meanwhile."""
        for _ in range(3):
            before = banner()
            term = Terminal(args, self.dir, answers)
            if banner() == before:
                return before, term
        raise RuntimeError("the date kept changing during the runs")

    def rest_of_run(self):
        """What the run writes after the dialogue (labels and progress lines), from the
        same input given as an argument through pipes in a directory of its own."""
        with tempfile.TemporaryDirectory() as other:
            with open(os.path.join(other, "in.x4"), "wb") as f:
                f.write(ENTRY)
            proc = subprocess.run(launcher.command(BINARY, ["in.x4"]), cwd=other,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=WAIT)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        mark = b" ---OK:TNAM=in.x4.sqr_\n"
        stdout = launcher.console(proc.stdout)
        self.assertIn(mark, stdout)
        return crlf(stdout.split(mark, 1)[1])

    def test_with_argument_a_missing_file_is_told_after_the_console_line(self):
        date, term = self.run_dialogue(["missing.x4"], [])
        dialogue = (b" Default input file: missing.x4\n"
                    b"\n"
                    b" Input file specs------>  Input file: missing.x4\n"
                    b"  *** Input file not found ***\n"
                    b"sequr: missing.x4: open: No such file or directory\n")
        self.assertEqual(term.transcript, crlf(date + dialogue))
        self.assertEqual(term.status, 2)
        self.assertEqual(self.files(), [])

    def test_format_error_shows_its_line_before_the_console_message(self):
        self.write("cut.x4", ENTRY[:ENTRY.index(b"ENDBIB")])
        _, term = self.run_dialogue(["cut.x4"], [])
        tail = crlf(b" 30001\n"
                    b"sequr: cut.x4:4: end of input where ENDBIB was expected "
                    b"(in subentry 30001001)\n"
                    b" **** Input file format error - execution terminated\n\n")
        self.assertTrue(term.transcript.endswith(tail), term.transcript)
        self.assertEqual(term.status, 1)

    def test_with_argument_nothing_is_read(self):
        self.write("run1.x4")
        date, term = self.run_dialogue(["run1.x4"], [])
        dialogue = (b" Default input file: run1.x4\n"
                    b"\n"
                    b" Input file specs------>  Input file: run1.x4\n"
                    b" Default output file: run1.x4.sqr\n"
                    b"\n"
                    b" Output file specs----->  Output file: run1.x4.sqr\n"
                    b" ---OK:TNAM=run1.x4.sqr_\n")
        self.assertEqual(term.transcript,
                         crlf(date + dialogue) + self.rest_of_run())
        self.assertEqual(term.status, 0)
        self.assertEqual(self.files(), ["run1.x4", "run1.x4.sqr"])

    def test_without_argument_enter_at_both_prompts(self):
        self.write("a.x4")
        date, term = self.run_dialogue([], [(INPUT_PROMPT, b""), (OUTPUT_PROMPT, b"")])
        dialogue = (b" Default input file: a.x4\n"
                    b"\n"
                    b" Input file specs------> \n"
                    b" Input file: a.x4\n"
                    b" Default output file: a.sqr\n"
                    b"\n"
                    b" Output file specs-----> \n"
                    b" Output file: a.sqr\n"
                    b" ---OK:TNAM=a.sqr_\n")
        self.assertEqual(term.transcript,
                         crlf(date + dialogue) + self.rest_of_run())
        self.assertEqual(term.status, 0)
        self.assertEqual(self.files(), ["a.sqr", "a.x4"])

    def test_missing_name_then_an_existing_one(self):
        self.write("run1.x4")
        date, term = self.run_dialogue([], [(INPUT_PROMPT, b"missing.x4"),
                                            (RETRY_PROMPT, b"run1.x4"),
                                            (OUTPUT_PROMPT, b"out.x4")])
        dialogue = (b" Default input file: a.x4\n"
                    b"\n"
                    b" Input file specs------> missing.x4\n"
                    b" Input file: missing.x4\n"
                    b"\n"
                    b" *** Input file not found\n"
                    b"sequr: missing.x4: open: No such file or directory\n"
                    b"     Enter new file or <cr> to exit--> run1.x4\n"
                    b" Default output file: a.sqr\n"
                    b"\n"
                    b" Output file specs-----> out.x4\n"
                    b" Output file: out.x4\n"
                    b" ---OK:TNAM=out.x4_\n")
        self.assertEqual(term.transcript,
                         crlf(date + dialogue) + self.rest_of_run())
        self.assertEqual(term.status, 0)
        self.assertEqual(self.files(), ["out.x4", "run1.x4"])

    def test_missing_name_then_a_blank_line_ends_with_status_2(self):
        self.write("run1.x4")
        date, term = self.run_dialogue([], [(INPUT_PROMPT, b"missing.x4"),
                                            (RETRY_PROMPT, b"")])
        dialogue = (b" Default input file: a.x4\n"
                    b"\n"
                    b" Input file specs------> missing.x4\n"
                    b" Input file: missing.x4\n"
                    b"\n"
                    b" *** Input file not found\n"
                    b"sequr: missing.x4: open: No such file or directory\n"
                    b"     Enter new file or <cr> to exit--> \n")
        self.assertEqual(term.transcript, crlf(date + dialogue))
        self.assertEqual(term.status, 2)
        self.assertEqual(self.files(), ["run1.x4"])


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
