#!/usr/bin/env python3
"""Re-sequences the real EXFOR entries of tests/data/exfor with the built sequr binary,
once all together as one transmission and once each alone, and checks the output
against the published records: content columns 1-66 unchanged apart from the count
and date fields, identification columns, and the counts of BIB, ENDBIB, COMMON,
ENDCOMMON, DATA, ENDDATA, ENDSUBENT and ENDENTRY records equal to the published ones
wherever those are consistent with the records that follow them. An entry whose
hierarchy is broken (a SUBENT record directly followed by another) must end the run
with the format-error message, status 1 and a diagnostic naming the line where the
walk below finds the break.

Usage: test_real_data.py <sequr binary> <tests/data directory>
(SEQUR_LAUNCHER: a command prefix to run the binary with, see launcher.py)
"""
import os
import subprocess
import sys
import tempfile

import launcher

KEYWORDS = {
    "TRANS", "LIB", "ARCHIVE", "REQUEST", "ENTRY", "SUBENT", "BIB", "COMMON", "DATA",
    "ENDTRANS", "ENDLIB", "ENDARCHIVE", "ENDREQUEST", "ENDENTRY", "ENDSUBENT", "ENDBIB",
    "ENDCOMMON", "ENDDATA", "NOENTRY", "NOSUBENT", "NOBIB", "NOCOMMON", "NODATA",
}
FORMAT_ERROR = b" **** Input file format error - execution terminated\n\n"

# Columns (1-based, inclusive) that the tool may rewrite, by the record's role.
COUNT_COLUMNS = {
    "BIB": [(15, 22), (26, 33)],
    "ENDBIB": [(15, 22), (28, 33)], "NOBIB": [(15, 22), (28, 33)],
    "ENDSUBENT": [(15, 22), (28, 33)], "ENDENTRY": [(15, 22), (28, 33)],
    "COMMON": [(12, 33)], "ENDCOMMON": [(12, 33)], "NOCOMMON": [(12, 33)],
    "DATA": [(12, 33)], "ENDDATA": [(12, 33)], "NODATA": [(12, 33)],
}


class Broken(Exception):
    """The hierarchy breaks at line `index` of the entry; roles and subentry numbers of
    the records before it."""

    def __init__(self, index, roles=None, subents=None):
        super().__init__(index)
        self.index, self.roles, self.subents = index, roles, subents


def keyword(text):
    key = text[:10].rstrip(" ")
    return key if key in KEYWORDS and text[:10] == key.ljust(10) else None


def number(field):
    """A published count: blanks skipped, an all-blank field is 0; None when not a number."""
    digits = field.replace(" ", "")
    if digits == "":
        return 0
    try:
        return int(digits)
    except ValueError:
        return None


def n1(text):
    return number(text[11:22])


def n2(text):
    return number(text[22:33])


def fields(line):
    """The non-blank 11-column fields of a section line."""
    return sum(1 for k in range(6) if line[11 * k:11 * k + 11].strip(" "))


class Count:
    """One count the tool writes: its record, N1 or N2, the published value, the value
    the records that follow call for (None where only the published value can say,
    i.e. the N1 and N2 of COMMON and DATA), and whether the published value is
    consistent with those records."""

    def __init__(self, index, which, published, true=None, consistent=None):
        self.index, self.which, self.published, self.true = index, which, published, true
        self.consistent = (published == true) if consistent is None else consistent


def section_counts(texts, start, end, role):
    """Counts of a COMMON or DATA section: section record at start, closing at end."""
    lines = texts[start + 1:end]
    f, rows = n1(texts[start]), n2(texts[start])
    ok = f is not None and rows is not None and f > 0
    if ok:
        per_row = (f - 1) // 6 + 1
        ok = (len(lines) >= 2 * per_row and
              sum(fields(l) for l in lines[:per_row]) == f and
              sum(fields(l) for l in lines[per_row:2 * per_row]) == f)
        if ok and role == "COMMON":
            ok = rows == len(lines)
        elif ok:
            ok = (len(lines) - 2 * per_row) == rows * per_row
    return [Count(start, "N1", f, consistent=ok), Count(start, "N2", rows, consistent=ok),
            Count(end, "N1", n1(texts[end]), len(lines)), Count(end, "N2", n2(texts[end]), 0)]


def walk_entry(texts):
    """Walks one entry (texts[0] is its ENTRY or NOENTRY record) the way the hierarchy
    reads. Returns (roles, counts, subentry numbers) for its records; raises Broken."""
    roles = [None] * len(texts)
    subents = [0] * len(texts)
    counts = []
    first = sub = 0

    def broken(j):
        for k in range(first, min(j, len(texts))):
            subents[k] = sub
        return Broken(j, roles[:j], subents[:j])

    def key_at(j):
        if j >= len(texts):
            raise broken(j)
        return keyword(texts[j])

    def closing(j, key):
        while j < len(texts) and keyword(texts[j]) != key:
            j += 1
        if j == len(texts):
            raise broken(j)
        return j

    if key_at(0) not in ("ENTRY", "NOENTRY"):
        raise broken(0)
    roles[0] = "ENTRY"
    i, nsub = 1, 0
    while True:
        key = key_at(i)
        if key == "ENDENTRY":
            roles[i] = key
            subents[i] = 999
            counts += [Count(i, "N1", n1(texts[i]), nsub), Count(i, "N2", n2(texts[i]), 0)]
            return roles[:i + 1], counts, subents[:i + 1]
        if key not in ("SUBENT", "NOSUBENT"):
            raise broken(i)
        nsub += 1
        first, sub = i, int(texts[i][19:22])
        roles[i] = key
        i += 1
        if key == "NOSUBENT":
            subents[first] = sub
            continue
        key = key_at(i)
        if key == "BIB":
            end = closing(i + 1, "ENDBIB")
            body = texts[i + 1:end]
            roles[i], roles[end] = "BIB", "ENDBIB"
            counts += [Count(i, "N1", n1(texts[i]), sum(1 for t in body if t[:10].strip(" "))),
                       Count(i, "N2", n2(texts[i]), len(body)),
                       Count(end, "N1", n1(texts[end]), len(body)),
                       Count(end, "N2", n2(texts[end]), 0)]
            i = end + 1
        elif key == "NOBIB":
            roles[i] = key
            counts += [Count(i, "N1", n1(texts[i]), 0), Count(i, "N2", n2(texts[i]), 0)]
            i += 1
        else:
            raise broken(i)
        for section in (("COMMON", "NOCOMMON"),) + ((("DATA", "NODATA"),) if sub != 1 else ()):
            key = key_at(i)
            if key == section[0]:
                end = closing(i + 1, "END" + key)
                roles[i], roles[end] = key, "END" + key
                counts += section_counts(texts, i, end, key)
                i = end + 1
            elif key == section[1]:
                roles[i] = key
                counts += [Count(i, "N1", n1(texts[i]), 0), Count(i, "N2", n2(texts[i]), 0)]
                i += 1
            else:
                raise broken(i)
        if key_at(i) != "ENDSUBENT":
            raise broken(i)
        roles[i] = "ENDSUBENT"
        counts += [Count(i, "N1", n1(texts[i]), i - first - 1), Count(i, "N2", n2(texts[i]), 0)]
        for j in range(first, i + 1):
            subents[j] = sub
        i += 1


def kw_line(key, count):
    return key.ljust(11) + "%11d" % count


def load(path):
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    return [l.ljust(66)[:66] for l in data.split("\n")[:-1]] if data else []


def run(binary, lines):
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "in.x4"), "w", encoding="latin-1", newline="") as f:
            f.write("".join(l.rstrip(" ") + "\n" for l in lines))
        proc = subprocess.run(launcher.command(binary, ["in.x4"]), cwd=tmp,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        proc.stdout = launcher.console(proc.stdout)
        proc.stderr = launcher.console(proc.stderr)
        path = os.path.join(tmp, "in.x4.sqr")
        with open(path, "rb") as f:
            output = f.read().decode("latin-1")
    return proc, output


class Checker:
    def __init__(self):
        self.problems = []
        self.notes = []

    def fail(self, what):
        self.problems.append(what)

    def records(self, name, texts, roles, subents, out, offset):
        """Input records texts[k] against output records out[offset + k]."""
        entry = None
        seq = 0
        for k, (text, role) in enumerate(zip(texts, roles)):
            rec = out[offset + k]
            where = "%s line %d (%s)" % (name, k + 1, role or "text")
            got = rec[:66]
            allowed = set()
            for a, b in COUNT_COLUMNS.get(role, []):
                allowed.update(range(a - 1, b))
            if role in ("ENTRY", "SUBENT", "NOSUBENT") and text[25:27] == "  ":
                allowed.update(range(25, 33))  # a blank or six-digit date is completed
            changed = [c + 1 for c in range(66) if got[c] != text[c] and c not in allowed]
            if changed:
                self.fail("%s: columns %s changed\n      in:  %r\n      out: %r"
                          % (where, changed, text.rstrip(), got.rstrip()))
            if role == "ENTRY":
                entry = text[17:22]
            seq = 1 if role in ("ENTRY", "SUBENT", "NOSUBENT") else seq + 1
            if role in ("ENDSUBENT", "ENDENTRY"):
                seq = 99999
            ident = "%s%3d%5d " % (entry, subents[k], seq)
            if rec[66:] != ident:
                self.fail("%s: identification %r, expected %r" % (where, rec[66:], ident))

    def counts(self, name, counts, out, offset):
        for c in counts:
            rec = out[offset + c.index]
            tool = n1(rec) if c.which == "N1" else n2(rec)
            where = "%s line %d %s %s" % (name, c.index + 1, rec[:10].strip(), c.which)
            if c.consistent and tool != c.published:
                self.fail("%s: tool wrote %s, published %s" % (where, tool, c.published))
            if c.true is not None and tool != c.true:
                self.fail("%s: tool wrote %s, the records call for %s" % (where, tool, c.true))
            if tool != c.published:
                self.notes.append("%s: published %s, tool %s (%s)" % (
                    where, c.published, tool,
                    "published consistent" if c.consistent else "published inconsistent"))


def check_output(chk, name, proc, out_text, entries, transmission):
    """entries: list of (name, texts, walk result); transmission: the input's
    transmission record, or None. Well-formed runs only."""
    if proc.returncode != 0 or proc.stderr:
        chk.fail("%s: status %d, error stream %r" % (name, proc.returncode, proc.stderr))
        return
    if out_text and not out_text.endswith("\n"):
        chk.fail("%s: output does not end with a line feed" % name)
    out = out_text.split("\n")[:-1]
    bad = [i + 1 for i, r in enumerate(out) if len(r) != 80]
    if bad:
        chk.fail("%s: output lines %s are not 80 columns long" % (name, bad[:5]))
        return
    expected_count = 2 + sum(len(t) for _, t, _ in entries)
    if len(out) != expected_count:
        chk.fail("%s: %d output records, expected %d" % (name, len(out), expected_count))
        return
    header = out[0]
    first = (transmission or "TRANS").ljust(66)
    if header[:22] != first[:22] or header[66:] != entries[0][1][0][17] + "0000  0    0 ":
        chk.fail("%s: header record %r" % (name, header))
    close = out[-1]
    want = (("END" + first[:7]).ljust(10)[:10] + " " * 4 +
            "%8d" % len(entries) + " " * 10 + "0").ljust(66) + "Z9999999" + "99999 "
    if close != want:
        chk.fail("%s: closing record\n      got  %r\n      want %r" % (name, close, want))
    progress = "".join(" %s\n" % t[0][17:22] for _, t, _ in entries).encode()
    if not proc.stdout.endswith(b"\n\n" + progress):
        chk.fail("%s: console does not end with the progress lines %r" % (name, progress))
    offset = 1
    for ename, texts, (roles, counts, subents) in entries:
        chk.records(ename, texts, roles, subents, out, offset)
        chk.counts(ename, counts, out, offset)
        offset += len(texts)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    binary = os.path.abspath(sys.argv[1])
    folder = os.path.join(sys.argv[2], "exfor")
    names = sorted(f for f in os.listdir(folder) if f.endswith(".x4"))
    passed = failed = 0
    good = []
    verbose = os.environ.get("SEQUR_REAL_DATA_NOTES") == "1"

    def report(label, chk):
        nonlocal passed, failed
        if verbose:
            for n in chk.notes:
                print("    note: " + n)
        if chk.problems:
            failed += 1
            print("FAIL %s" % label)
            for p in chk.problems[:30]:
                print("    " + p)
            if len(chk.problems) > 30:
                print("    ... %d more" % (len(chk.problems) - 30))
        else:
            passed += 1
            print("ok   %s" % label)

    for fname in names:
        name = fname[:-3]
        texts = load(os.path.join(folder, fname))
        chk = Checker()
        proc, out_text = run(binary, texts)
        try:
            walked = walk_entry(texts)
        except Broken as b:
            # A break at a subentry-level record: nothing is parked then, so every
            # record before it is in the output, after the header record.
            out = out_text.split("\n")[:-1]
            key = keyword(texts[b.index]) if b.index < len(texts) else None
            found = ("a record that is not a keyword record" if key is None else
                     "%s %s record" % ("an" if key[0] in "AE" else "a", key))
            located = ("sequr: in.x4:%d: %s where " % (b.index + 1, found)).encode()
            if b.index == len(texts):  # the input ends inside the entry
                located = ("sequr: in.x4:%d: end of input where " % len(texts)).encode()
            if proc.returncode != 1 or not proc.stdout.endswith(FORMAT_ERROR):
                chk.fail("%s: broken at line %d, but status %d and console tail %r"
                         % (name, b.index + 1, proc.returncode, proc.stdout[-80:]))
            elif not proc.stderr.startswith(located) or proc.stderr.count(b"\n") != 1:
                chk.fail("%s: broken at line %d, but the error stream holds %r"
                         % (name, b.index + 1, proc.stderr))
            elif len(out) != 1 + b.index:
                chk.fail("%s: %d output records, expected %d before the break at line %d"
                         % (name, len(out), 1 + b.index, b.index + 1))
            else:
                chk.records(name, texts[:b.index], b.roles, b.subents, out, 1)
            report("%s alone (broken at line %d: %s)" % (name, b.index + 1,
                                                         texts[b.index][:10].strip()), chk)
            continue
        if len(walked[0]) != len(texts):
            chk.fail("%s: records after ENDENTRY" % name)
        else:
            good.append((name, texts, walked))
            check_output(chk, name, proc, out_text, [good[-1]], None)
        report("%s alone" % name, chk)

    if good:
        trans = "TRANS            0001"
        lines = [trans] + [l for _, t, _ in good for l in t] + [kw_line("ENDTRANS", len(good))]
        chk = Checker()
        proc, out_text = run(binary, lines)
        check_output(chk, "transmission", proc, out_text, good, trans)
        if not chk.problems and not proc.stdout.count(b"Input file labeled\n  " + trans.ljust(33).encode()):
            chk.fail("transmission: no input label")
        report("%d entries as one transmission" % len(good), chk)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
