#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets into corpus/run, corpus/dialogue and
corpus/check.

Usage: python3 fuzz/make_corpus.py [ENTRIES [SEQUR]]
ENTRIES is a folder of real EXFOR entries, one per file; the small ones (up to 2500
bytes) become seeds as they stand and wrapped in a transmission. Without it only the
hand-made seeds are written. SEQUR is a built binary of the tool: with it the check's
seeds also hold a few seeds as re-sequencing leaves them (dated 2010-04-08, as
fuzz_check dates its runs), files the check finds nothing in.
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))

KEYWORDS = ["TRANS", "LIB", "ARCHIVE", "REQUEST", "ENTRY", "SUBENT", "BIB", "COMMON",
            "DATA", "ENDTRANS", "ENDLIB", "ENDARCHIVE", "ENDREQUEST", "ENDENTRY",
            "ENDSUBENT", "ENDBIB", "ENDCOMMON", "ENDDATA", "NOENTRY", "NOSUBENT",
            "NOBIB", "NOCOMMON", "NODATA"]

# A small transmission touching every level: subentry 001 with BIB and COMMON (it has
# no DATA section), a subentry with a DATA section whose rows span two lines (7
# fields), one of NO records and a NOSUBENT.
BASE = [
    "TRANS        A001",
    "ENTRY            30001   20100408",
    "SUBENT        30001001   20100408",
    "BIB                  2          3",
    "INSTITUTE  (2SWDAE)",
    "TITLE      A small test entry",
    "           second line of the title",
    "ENDBIB               3",
    "COMMON               1          3",
    "EN-RES",
    "MEV",
    "1.5",
    "ENDCOMMON            3",
    "ENDSUBENT            4",
    "SUBENT        30001002   991231",
    "NOBIB",
    "NOCOMMON",
    "DATA                 7          2",
    "EN         EN-ERR     DATA       DATA-ERR   ANG        ANG-ERR",
    "E",
    "MEV        MEV        MB         MB         ADEG       ADEG",
    "NO-DIM",
    "1.0        0.1        2.5E+01    1.0        30.        1.0",
    "0.5",
    "2.0        0.1        2.6E+01    1.1        30.        1.0",
    "0.5",
    "ENDDATA              6",
    "ENDSUBENT            3",
    "SUBENT        30001003",
    "NOBIB",
    "NOCOMMON",
    "NODATA",
    "ENDSUBENT            3",
    "NOSUBENT      30001004",
    "ENDENTRY             3",
    "ENDTRANS             1",
]

# Levels at which a keyword record is replaced: index into BASE.
LEVELS = {"first": 0, "entry": 1, "subent": 2, "bib": 3, "bibtext": 5, "endbib": 7,
          "common": 8, "commontext": 10, "endsubent": 13, "nobib": 15, "data": 17,
          "datatext": 22, "enddata": 26, "nodata": 31, "endentry": 34,
          "close": 35}

FIELDS = ["          7", "   -12     ", "1 2", "+0042", "12A", "99999999999",
          "-2147483648", "2147483647", "2147483648", "  - -+ 0 9", "ABCDEFGHIJK", ""]
SUBENTS = ["001", "1A2", "-01", "  1", "ABC", "999", "000", " +1", "   "]


def text(lines, ending="\n"):
    return "".join(l + ending for l in lines)


def put(line, col, value):
    """value into line from 1-based column col, padding as needed."""
    line = line.ljust(col - 1 + len(value))
    return line[:col - 1] + value + line[col - 1 + len(value):]


def seeds_run(entries):
    for level, at in LEVELS.items():
        assert BASE[at].split()[0].upper() == {"first": "TRANS", "bibtext": "TITLE", "close": "ENDTRANS",
            "commontext": "MEV", "datatext": "1.0"}.get(level, level.upper()), level
    s = {}
    s["base"] = text(BASE)
    s["base_crlf"] = text(BASE, "\r\n")
    s["base_cr"] = text(BASE, "\r")
    s["base_mixed_endings"] = "".join(l + ("\n", "\r\n", "\r")[i % 3] for i, l in enumerate(BASE))
    s["base_no_final_lf"] = text(BASE)[:-1]
    s["base_80col"] = "".join(
        put(l.ljust(66), 67, "30001%03d%05d%s" % (i % 1000, i, "X" if i % 3 else " ")) + "\n"
        for i, l in enumerate(BASE))
    s["base_long_lines"] = "".join(l.ljust(100, ".") + "\n" for l in BASE)
    s["base_very_long_line"] = text(BASE[:5] + ["X" * 3000] + BASE[5:])
    s["empty"] = ""
    s["one_lf"] = "\n"
    s["no_transmission"] = text(BASE[1:-1])
    s["archive"] = text(["ARCHIVE"] + BASE[1:-1] + ["ENDARCHIVE"])
    s["request_unclosed"] = text(["REQUEST"] + BASE[1:-1])
    for cut in range(1, len(BASE)):
        s["cut_%02d" % cut] = text(BASE[:cut])
    for level, at in LEVELS.items():
        for kw in KEYWORDS:
            lines = list(BASE)
            lines[at] = kw.ljust(10) + lines[at][10:]
            s["kw_%s_%s" % (level, kw)] = text(lines)
    for rec in (3, 8, 17):
        for n, value in enumerate(FIELDS):
            for col in (12, 23):
                lines = list(BASE)
                lines[rec] = put(lines[rec].ljust(33)[:col - 1] + " " * 11 + lines[rec].ljust(33)[col + 10:],
                                 col + 11 - len(value), value)
                s["field_%s_%d_%02d" % (BASE[rec].split()[0], col, n)] = text(lines)
    for n, value in enumerate(SUBENTS):
        lines = list(BASE)
        lines[2] = put(lines[2], 20, value)
        s["subent_%02d" % n] = text(lines)
    tabs = list(BASE)
    tabs[4] = "\tINSTITUTE (2SWDAE)"
    tabs[5] = "TITLE\tA\tsmall\ttest\tentry\t\t\t\t\t\t\t\t\t\tend"
    tabs[7] = "ENDBIB\t    3"
    tabs[22] = "1.0\t0.1\t2.5E+01\t1.0\t30.\t1.0"
    s["tabs"] = text(tabs)
    s["tab_flag"] = text(BASE[:5] + ["TITLE\tx".ljust(79) + "\t"] + BASE[5:])
    wide = list(BASE)
    wide[17] = "DATA                20          2"
    wide[18] = " ".join("F%-10d" % i for i in range(6))
    s["data_wide"] = text(wide)
    s["lone_cr"] = text(BASE[:6]) + "TITLE\rmore\n" + text(BASE[6:])
    s["nul_bytes"] = text(BASE[:6]) + "TITLE\0\0\0\n" + text(BASE[6:])
    s["entry_in_bib"] = text(BASE[:5] + ["ENTRY            99999"] + BASE[5:])
    s["bib_no_numeric"] = text(BASE[:9] + ["EN", "MEV", "ENDCOMMON"] + BASE[12:])
    s["common_no_lines"] = text(BASE[:8] + ["ENDCOMMON"] + BASE[12:])
    s["data_in_subent_001"] = text(BASE[:13] + ["NODATA"] + BASE[13:])
    s["subent_twice"] = text(BASE[:3] + [BASE[2]] + BASE[3:])
    s["after_close"] = text(BASE + ["garbage after the end", "ENTRY            30003"])
    for name, bytes_ in entries:
        s["exfor_" + name] = bytes_
        s["exfor_trans_" + name] = "TRANS\n" + bytes_ + "ENDTRANS\n"
    return s


def seeds_dialogue():
    return {
        "enter_enter": "\n\n",
        "eof": "",
        "eof_at_output": "\n",
        "names": "a.x4\nout.sqr\n",
        "retry_then_found": "missing\nin_\n\n",
        "retry_then_blank": "missing\n\n",
        "retry_twice": "missing\nalso missing\na.x4\nout\n",
        "output_is_input": "a.x4\na.x4\n",
        "scratch_is_input": "in_\nin\n",
        "scratch_is_directory": "\nx\n",
        "input_is_directory": "x_\n\n",
        "leading_blanks": "  a.x4\n\n",
        "trailing_blanks": "a.x4    \nout   \n",
        "crlf": "a.x4\r\nout\r\n",
        "long_answer": "a" * 450 + "\n\n",
        "long_output": "\n" + "b" * 399 + "\n",
        "home": "~_a.x4\n\n",
        "no_final_lf": "a.x4\nout",
        "format_error_input": "in_\nout\n",
    }


# The seeds of fuzz_run that the check reads differently from the rewrite: line endings,
# long lines, tabs, identification columns, what follows the closing record, a missing
# closing record, and refusals at several levels (format errors, a bad subentry number).
CHECK_FROM_RUN = ["base", "base_crlf", "base_cr", "base_mixed_endings", "base_no_final_lf",
                  "base_80col", "base_long_lines", "base_very_long_line", "empty", "one_lf",
                  "no_transmission", "archive", "request_unclosed", "tabs", "tab_flag",
                  "lone_cr", "nul_bytes", "entry_in_bib", "after_close", "cut_01", "cut_02",
                  "cut_15", "cut_34", "kw_first_LIB", "kw_close_ENDLIB", "kw_bib_ENTRY",
                  "kw_data_ENTRY", "kw_endentry_ENTRY", "kw_close_ENTRY", "subent_01",
                  "field_BIB_12_02", "field_DATA_23_11", "data_in_subent_001"]


def seeds_check(run_seeds, entries, sequr):
    s = {name: run_seeds[name] for name in CHECK_FROM_RUN}
    # Entries one after the other, so that the slices of fuzz_check cut between them; an
    # ENTRY record inside a BIB section, and a record refused between two entries.
    if entries:
        many = "".join(bytes_ for _, bytes_ in entries[:6])
        names = "_".join(name for name, _ in entries[:6])
        s["exfor_many_" + names] = many
        s["exfor_trans_many_" + names] = "TRANS\n" + many + "ENDTRANS\n"
        at = many.find("\nENDBIB", len(many) // 2) + 1
        s["exfor_many_entry_in_bib"] = many[:at] + "ENTRY            99999\n" + many[at:]
        at = many.find("\nENTRY", len(many) // 2) + 1
        s["exfor_many_refused"] = many[:at] + "DATA       bad\n" + many[at:]
        s["exfor_many_crlf"] = many.replace("\n", "\r\n")
    if sequr:
        for name in ["base", "base_80col", "tabs", "no_transmission", "archive"] + \
                [n for n in s if n.startswith("exfor_trans_many_")]:
            s["resequenced_" + name] = resequenced(sequr, s[name])
    return s


def resequenced(sequr, content):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "in.x4")
        with open(path, "wb") as f:
            f.write(content.encode("latin-1"))
        subprocess.run([sequr, "--date", "2010-04-08", path], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with open(path + ".sqr", "rb") as f:
            return f.read().decode("latin-1")


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, content in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content.encode("latin-1"))


def main():
    entries = []
    if len(sys.argv) > 1:
        folder = sys.argv[1]
        for name in sorted(os.listdir(folder)):
            path = os.path.join(folder, name)
            if os.path.getsize(path) <= 2500:
                with open(path, "rb") as f:
                    entries.append((name.split(".")[0], f.read().decode("latin-1")))
    run_seeds = seeds_run(entries)
    write(os.path.join(HERE, "corpus", "run"), run_seeds)
    write(os.path.join(HERE, "corpus", "dialogue"), seeds_dialogue())
    sequr = sys.argv[2] if len(sys.argv) > 2 else None
    write(os.path.join(HERE, "corpus", "check"), seeds_check(run_seeds, entries, sequr))


if __name__ == "__main__":
    main()
