"""How the end-to-end scripts start the sequr binary: directly, or through the command
prefix in the environment variable SEQUR_LAUNCHER (words split as a POSIX shell splits
them), such as Wine for the cross-built sequr.exe.

Under Wine the binary is a Windows program: its console lines may end in CR LF, which
console() folds to LF before the texts are compared (output files are compared as they
are), and set-ups that need a POSIX system under the binary (/dev/full, another user,
file-size limits, the peak memory of the process) are skipped with POSIX_ONLY as the
reason.
"""
import os
import shlex

PREFIX = shlex.split(os.environ.get("SEQUR_LAUNCHER", ""))
WINE = any(os.path.basename(word).split("-")[0] in ("wine", "wine64") for word in PREFIX)
POSIX_ONLY = "needs a POSIX system under the binary; it runs under Wine"


def command(binary, args):
    """The command line that runs binary with args."""
    return PREFIX + [binary] + list(args)


def console(data):
    """Console bytes (stdout or stderr) as the tests compare them."""
    return data.replace(b"\r\n", b"\n") if WINE else data
