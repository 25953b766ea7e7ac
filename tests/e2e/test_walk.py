#!/usr/bin/env python3
"""The names the check mode's walk meets, through the built binary: a FIFO, a link to a
device and a socket in a walked tree are skipped as not regular files (the check does
not wait for a FIFO's writer), and a name that no one ANSI code page holds (Japanese)
is walked, checked and rewritten in UTF-8, under Wine as on POSIX.

Usage: test_walk.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

import launcher

BINARY = None
DATA = None
# A UTF-8 locale, in which Wine takes the names of files and arguments.
ENV = dict(os.environ, TZ="UTC0", SOURCE_DATE_EPOCH="1262305800", LC_ALL="C.UTF-8")
JAPANESE = "\u65e5\u672c"  # 日本
FINDING = b':3: columns 23-33 "        999" would be "         29"\n'


def run(args, cwd):
    proc = subprocess.run(launcher.command(BINARY, args), cwd=cwd, env=ENV,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, timeout=60)
    return proc.returncode, launcher.console(proc.stdout), launcher.console(proc.stderr)


def stale_entry():
    """Entry 10232 as published, its BIB count wrong (line 3): one finding."""
    with open(os.path.join(DATA, "exfor", "10232.x4"), "rb") as f:
        lines = f.read().split(b"\n")[:-1]
    lines[2] = lines[2][:22] + b"        999" + lines[2][33:]
    return b"\n".join(lines) + b"\n"


class Walk(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, rel, data):
        path = os.path.join(self.dir, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    @unittest.skipIf(launcher.WINE or not hasattr(os, "mkfifo"), launcher.POSIX_ONLY)
    def test_names_that_are_not_regular_files_are_skipped(self):
        t = os.path.join(self.dir, "t")
        self.put("t/a.x4", stale_entry())
        self.put("t/z.x4", stale_entry())
        os.mkfifo(os.path.join(t, "f.x4"))  # no writer: an open would wait for ever
        os.symlink(os.devnull, os.path.join(t, "d.x4"))
        sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            sock.bind(os.path.join(t, "s.x4"))
        finally:
            sock.close()
        status, out, err = run(["--check", "t"], self.dir)
        self.assertEqual(status, 2, err)
        self.assertEqual(out, b"t/a.x4" + FINDING + b"t/z.x4" + FINDING)
        self.assertEqual(err, b"".join(b"sequr: t/%s.x4: not a regular file; skipped\n" % n
                                       for n in (b"d", b"f", b"s")) +
                         b"sequr: 5 files checked, 2 would change, 2 findings, 3 refused\n")

    def test_names_outside_the_ansi_code_page(self):
        name = JAPANESE + ".x4"
        self.put(os.path.join("u", name), stale_entry())
        status, out, err = run(["--check", "u"], self.dir)
        self.assertEqual((status, out), (3, ("u/" + name).encode() + FINDING), err)
        self.assertEqual(err, b"sequr: 1 file checked, 1 would change, 1 finding, 0 refused\n")
        # The rewrite mode opens the name given and writes beside it what it writes for
        # the same file under a name in ASCII.
        u = os.path.join(self.dir, "u")
        shutil.copy(os.path.join(u, name), os.path.join(u, "plain.x4"))
        for given in (name, "plain.x4"):
            status, _, err = run([given], u)
            self.assertEqual(status, 0, err)
        with open(os.path.join(u, name + ".sqr"), "rb") as f:
            written = f.read()
        with open(os.path.join(u, "plain.x4.sqr"), "rb") as f:
            self.assertEqual(written, f.read())


if __name__ == "__main__":
    BINARY, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
