#!/usr/bin/env python3
"""The options of the built sequr binary: -h, --help and --version print on standard
output and exit 0 with nothing on the error stream, no banner and no file touched,
also with an input a.x4 beside them and standard input closed; "--" takes the next
argument as the input name; every other argument beginning with "-" is a name.

Usage: test_options.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import os
import subprocess
import sys
import tempfile
import unittest

import launcher

BINARY = None

ENTRY = (
    "ENTRY            30001   20100408\n"
    "SUBENT        30001001   20100408\n"
    "NOBIB\n"
    "NOCOMMON\n"
    "ENDSUBENT\n"
    "ENDENTRY\n"
).encode()


class OptionsTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        with open(os.path.join(self.dir, "a.x4"), "wb") as f:
            f.write(ENTRY)

    def tearDown(self):
        self.tmp.cleanup()

    def run_binary(self, args):
        proc = subprocess.run(launcher.command(BINARY, args), cwd=self.dir,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60)
        proc.stdout = launcher.console(proc.stdout)
        proc.stderr = launcher.console(proc.stderr)
        return proc

    def files(self):
        return sorted(os.listdir(self.dir))

    def test_help_and_version(self):
        help_text = self.run_binary(["--help"]).stdout
        self.assertTrue(help_text.startswith(b"Usage: sequr"), help_text)
        for args, out in ((["--help"], help_text), (["-h"], help_text),
                          (["-h", "a.x4"], help_text),
                          (["--version"], b"sequr 2010-04-08\n")):
            with self.subTest(args=args):
                proc = self.run_binary(args)
                self.assertEqual(proc.returncode, 0)
                self.assertEqual(proc.stdout, out)
                self.assertEqual(proc.stderr, b"")
                self.assertNotIn(b"SEQUR (Version", proc.stdout)
                self.assertEqual(self.files(), ["a.x4"])
        with open(os.path.join(self.dir, "a.x4"), "rb") as f:
            self.assertEqual(f.read(), ENTRY)
        # The version is the one the banner of a run shows.
        self.assertIn(b" SEQUR (Version 2010-04-08) run on ",
                      self.run_binary(["a.x4"]).stdout)

    def test_names_beginning_with_a_dash(self):
        os.rename(os.path.join(self.dir, "a.x4"), os.path.join(self.dir, "-v.x4"))
        proc = self.run_binary(["--", "-v.x4"])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b" Input file: -v.x4\n", proc.stdout)
        self.assertEqual(self.files(), ["-v.x4", "-v.x4.sqr"])

        for args, name in ((["-x"], "-x"), (["--", "--version"], "--version"),
                           (["-v.x4x", "--help"], "-v.x4x")):
            with self.subTest(args=args):
                proc = self.run_binary(args)
                self.assertEqual(proc.returncode, 2)
                self.assertIn(b"  *** Input file not found ***\n", proc.stdout)
                self.assertEqual(proc.stderr, ("sequr: %s: open: No such file or directory\n"
                                               % name).encode())
                self.assertEqual(self.files(), ["-v.x4", "-v.x4.sqr"])


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
