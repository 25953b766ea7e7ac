#!/usr/bin/env python3
"""The options of the built sequr binary: -h, --help and --version print on standard
output and exit 0 with nothing on the error stream, no banner and no file touched,
also with an input a.x4 beside them and standard input closed; "--" takes the next
argument as the input name; every other argument beginning with "-" is a name. The run
date: --date before the names, else SOURCE_DATE_EPOCH (in UTC, whatever TZ says), else
the local date; a malformed value of either is refused before any file is touched.

Usage: test_options.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py;
SEQUR_RELEASE: the release version --version prints, from the build)
"""
import os
import subprocess
import sys
import tempfile
import unittest

import launcher

BINARY = None
VERSION_LINE = ("sequr %s (SEQUR Version 2010-04-08)\n"
                % os.environ.get("SEQUR_RELEASE", "?")).encode()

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

    def run_binary(self, args, env=None):
        proc = subprocess.run(launcher.command(BINARY, args), cwd=self.dir, env=env,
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
                          (["--version"], VERSION_LINE),
                          (["--date=2011-05-06", "--version"], VERSION_LINE)):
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

    def date_env(self, epoch, tz="America/New_York"):
        env = dict(os.environ, TZ=tz)
        env.pop("SOURCE_DATE_EPOCH", None)
        if epoch is not None:
            env["SOURCE_DATE_EPOCH"] = epoch
        return env

    def test_run_date(self):
        # 00:30 UTC on 1 January 2010, still 31 December 2009 in New York.
        for args, epoch, banner, header in (
                (["a.x4"], "1262305800", b"01-Jan-2010", b"20100101"),
                (["a.x4"], "0001262305800", b"01-Jan-2010", b"20100101"),
                (["--date", "2011-05-06", "a.x4"], "1262305800", b"06-May-2011", b"20110506"),
                (["--date=2011-05-06", "a.x4"], "junk", b"06-May-2011", b"20110506")):
            with self.subTest(args=args, epoch=epoch):
                proc = self.run_binary(args, self.date_env(epoch))
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertIn(b" run on " + banner + b"\n", proc.stdout)
                with open(os.path.join(self.dir, "a.x4.sqr"), "rb") as f:
                    self.assertEqual(f.read()[25:33], header)
        # Empty is as unset: the local date, the same as with no SOURCE_DATE_EPOCH.
        unset = self.run_binary(["a.x4"], self.date_env(None, "UTC0")).stdout
        empty = self.run_binary(["a.x4"], self.date_env("", "UTC0")).stdout
        self.assertEqual(empty.split(b"\n")[1], unset.split(b"\n")[1])

    def test_malformed_run_date_touches_no_file(self):
        os.remove(os.path.join(self.dir, "a.x4"))
        for args, epoch, named in (
                (["--date", "2010-02-30", "a.x4"], None, b'--date "2010-02-30"'),
                (["--date"], None, b'--date ""'),
                (["--date=12x", "a.x4"], None, b'--date "12x"'),
                (["a.x4"], "abc", b'SOURCE_DATE_EPOCH "abc"'),
                (["a.x4"], "+5", b'SOURCE_DATE_EPOCH "+5"'),
                (["a.x4"], "253402300800", b'SOURCE_DATE_EPOCH "253402300800"'),
                ([], "1e9", b'SOURCE_DATE_EPOCH "1e9"')):
            with self.subTest(args=args, epoch=epoch):
                proc = self.run_binary(args, self.date_env(epoch))
                self.assertEqual(proc.returncode, 12)
                self.assertEqual(proc.stdout, b"")
                self.assertTrue(proc.stderr.startswith(b"sequr: " + named + b": "),
                                proc.stderr)
                self.assertEqual(self.files(), [])


if __name__ == "__main__":
    BINARY = os.path.abspath(sys.argv[1])
    unittest.main(argv=sys.argv[:1], verbosity=2)
