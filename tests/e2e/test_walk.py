#!/usr/bin/env python3
"""The names the check mode's walk meets, through the built binary: a FIFO, a link to a
device and a socket in a walked tree are skipped as not regular files (the check does
not wait for a FIFO's writer).

Usage: test_walk.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import os
import socket
import subprocess
import sys
import tempfile
import unittest

import launcher

BINARY = None
DATA = None
ENV = dict(os.environ, TZ="UTC0")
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


if __name__ == "__main__":
    BINARY, DATA = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
