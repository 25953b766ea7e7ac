#!/usr/bin/env python3
"""Builds the benchmark inputs: one TRANS ... ENDTRANS transmission of real EXFOR
entries, repeated with fresh entry accession numbers until it reaches the size asked,
every record in the 80-column form of a circulated file (columns 1-66 padded with
blanks; entry number, subentry number, sequence number and a blank flag in 67-80).
An input may also be asked in two other forms of the same entries:
  published  each line as the public library has it: trimmed of trailing blanks, no
             columns 67-80 (the entries and records of the 80-column input of that size);
  stale      the 80-column form with every sequence number one more than sequr gives it
             (99999 becomes 1), as after a record inserted near the top: every line of
             it is a finding of `sequr --check`.

The entries come from the EXFOR library of the International Network of Nuclear
Reaction Data Centres (NRDC), licensed under Creative Commons Attribution 4.0
International (CC BY 4.0); a NOTICE file with that attribution is written beside the
inputs.

Usage: gen_input.py [--exfor DIR] [--out DIR] [NAME=BYTES[:FORM] ...]
  default sizes: bench-10M.x4=10MiB bench-100M.x4=100MiB bench-1500M.x4=1.5GiB
  FORM: 80 (the default), published or stale; BYTES is always the size of the 80-column
  form, so the three forms of one size hold the same entries and records.
  an input that already exists, made for the size and form asked, is kept.
Beside each input NAME, NAME.json tells its form, the size asked, its bytes, records,
entries, sections (BIB, COMMON and DATA) and the records of its largest section.
"""
import argparse
import json
import os
import sys

TEXT_COLS = 66
LINE_BYTES = 81                      # 80 columns and a line feed
PLACEHOLDER = b"\x01\x02\x03\x04\x05"  # stands for the entry number in a template
FIRST_CHAR = "123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
KEYWORDS = {
    "TRANS", "LIB", "ARCHIVE", "REQUEST", "ENTRY", "SUBENT", "BIB", "COMMON", "DATA",
    "ENDTRANS", "ENDLIB", "ENDARCHIVE", "ENDREQUEST", "ENDENTRY", "ENDSUBENT", "ENDBIB",
    "ENDCOMMON", "ENDDATA", "NOENTRY", "NOSUBENT", "NOBIB", "NOCOMMON", "NODATA",
}
SECTION_OPEN = {"BIB": "ENDBIB", "COMMON": "ENDCOMMON", "DATA": "ENDDATA"}
DEFAULT_SIZES = [
    ("bench-10M.x4", 10 << 20),
    ("bench-100M.x4", 100 << 20),
    ("bench-1500M.x4", 3 << 29),     # 1.5 GiB
]
FORMS = ("80", "published", "stale")


def keyword(text):
    key = text[:10].rstrip(" ")
    return key if key in KEYWORDS and text[:10] == key.ljust(10) else None


def entry_code(index):
    """The index-th fresh accession number: 10000, 10001, ..., 99999, A0000, ..."""
    if index >= len(FIRST_CHAR) * 10000:
        sys.exit("gen_input: more entries than fresh accession numbers")
    return FIRST_CHAR[index // 10000] + "%04d" % (index % 10000)


def ident(entry, subent, seq):
    return entry + "%3d%5d " % (subent, seq)


def stale_ident(entry, subent, seq):
    """The identification of a record whose sequence number is off by one."""
    return ident(entry, subent, seq % 99999 + 1)


class Template:
    """One entry in the 80-column form (data), in the published form and in the stale
    form, its accession number replaced by PLACEHOLDER wherever it appears (columns
    18-22 of ENTRY, 15-19 of SUBENT and NOSUBENT, 67-71 of every record), with its
    records, the number of its sections and the records of its largest."""

    def __init__(self, name, forms, records, sections, largest):
        self.name, self.forms, self.records = name, forms, records
        self.data = forms["80"]
        self.sections, self.largest = sections, largest


def well_formed(lines):
    """False for an entry with a SUBENT record directly followed by another SUBENT."""
    keys = [keyword(t) for t in lines]
    return not any(a == "SUBENT" and b == "SUBENT" for a, b in zip(keys, keys[1:]))


def make_template(name, lines):
    """Numbers the records as the re-sequenced file has them: sequence 1 at ENTRY and
    at each SUBENT or NOSUBENT, one more per record of the subentry, 99999 on the
    closing records, subentry 999 on ENDENTRY."""
    ph = PLACEHOLDER.decode("latin-1")
    out, published, stale = [], [], []
    subent, seq = 0, 0
    sections, largest, open_section, section_len = 0, 0, None, 0
    for text in lines:
        if len(text) > TEXT_COLS:
            sys.exit("gen_input: %s: a record longer than %d columns" % (name, TEXT_COLS))
        text = text.ljust(TEXT_COLS)
        key = keyword(text)
        if key == "ENTRY":
            text = text[:17] + ph + text[22:]
            subent, seq = 0, 1
        elif key in ("SUBENT", "NOSUBENT"):
            subent = int(text[19:22])
            text = text[:14] + ph + text[19:]
            seq = 1
        elif key == "ENDSUBENT":
            seq = 99999
        elif key == "ENDENTRY":
            subent, seq = 999, 99999
        else:
            seq += 1
        if open_section is not None:
            section_len += 1
            if key == open_section:
                largest = max(largest, section_len)
                open_section = None
        elif key in SECTION_OPEN:
            sections += 1
            open_section, section_len = SECTION_OPEN[key], 1
        out.append(text + ident(ph, subent, seq) + "\n")
        published.append(text.rstrip(" ") + "\n")
        stale.append(text + stale_ident(ph, subent, seq) + "\n")
    forms = {"80": out, "published": published, "stale": stale}
    forms = {k: "".join(v).encode("latin-1") for k, v in forms.items()}
    return Template(name, forms, len(lines), sections, largest)


def load_templates(exfor):
    templates, skipped = [], []
    for name in sorted(os.listdir(exfor)):
        if not name.endswith(".x4"):
            continue
        with open(os.path.join(exfor, name), "rb") as f:
            raw = f.read().decode("latin-1")
        lines = [t.rstrip("\r") for t in raw.split("\n")]
        if lines and lines[-1] == "":
            lines.pop()
        if not well_formed(lines):
            skipped.append(name)
            continue
        if PLACEHOLDER.decode("latin-1") in raw:
            sys.exit("gen_input: %s holds the placeholder bytes" % name)
        templates.append(make_template(name, lines))
    if not templates:
        sys.exit("gen_input: no well-formed entries in %s" % exfor)
    return templates, skipped


def frame_record(text, entry, subent, seq, form):
    """The transmission's own TRANS or ENDTRANS record in the form asked."""
    if form == "published":
        return (text.rstrip(" ") + "\n").encode("ascii")
    number = stale_ident if form == "stale" else ident
    return (text.ljust(TEXT_COLS) + number(entry, subent, seq) + "\n").encode("ascii")


def generate(path, target, templates, form="80"):
    """Writes entries in turn, each with a fresh number, until the transmission with
    its closing record reaches target bytes in the 80-column form; the entries go out
    in the form asked. Returns (records, entries, sections, largest)."""
    tmp = path + ".part"
    size = LINE_BYTES                 # the TRANS record
    records = 2                       # TRANS and ENDTRANS
    entries = sections = largest = 0
    with open(tmp, "wb", buffering=8 << 20) as f:
        f.write(frame_record("TRANS             9999   20260101", "10000", 0, 0, form))
        while size + LINE_BYTES < target:
            t = templates[entries % len(templates)]
            f.write(t.forms[form].replace(PLACEHOLDER, entry_code(entries).encode("ascii")))
            size += len(t.data)
            records += t.records
            sections += t.sections
            largest = max(largest, t.largest)
            entries += 1
        tail = "ENDTRANS  %12d%11d" % (entries, 0)
        f.write(frame_record(tail, "Z9999", 999, 99999, form))
    os.replace(tmp, path)
    return records, entries, sections, largest


NOTICE = """The *.x4 inputs of this directory are built by bench/gen_input.py from entries of
the EXFOR library of experimental nuclear reaction data, International Network of
Nuclear Reaction Data Centres (NRDC), licensed under Creative Commons Attribution 4.0
International (CC BY 4.0). The entries are repeated with fresh accession numbers and
padded to the 80-column form; their content is otherwise unchanged.
"""


def info(path):
    """What NAME.json says of the input at path, or None."""
    try:
        with open(path + ".json") as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def made(path, target, form="80"):
    """True when the input at path is complete and was made for target bytes in form."""
    i = info(path)
    return (i is not None and os.path.exists(path)
            and os.path.getsize(path) == i.get("bytes")
            and i.get("form", "80") == form and i.get("target", i["bytes"]) >= target)


def parse_sizes(specs):
    """(name, bytes, form) of each NAME=BYTES[:FORM]."""
    sizes = []
    for spec in specs:
        name, _, rest = spec.partition("=")
        num, _, form = rest.partition(":")
        form = form or "80"
        if not name or not num.isdigit() or form not in FORMS:
            sys.exit("gen_input: size %r is not NAME=BYTES[:80|published|stale]" % spec)
        sizes.append((name, int(num), form))
    return sizes or [(n, b, "80") for n, b in DEFAULT_SIZES]


def make(out, name, target, form, templates):
    """Writes the input NAME of out and its NAME.json; returns what the json holds."""
    path = os.path.join(out, name)
    records, entries, sections, largest = generate(path, target, templates, form)
    facts = {"form": form, "target": target, "bytes": os.path.getsize(path),
             "records": records, "entries": entries, "sections": sections,
             "largest_section": largest}
    with open(path + ".json", "w") as f:
        json.dump(facts, f)
    return facts


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Builds the benchmark inputs.")
    ap.add_argument("--exfor", default=os.path.join(root, "..", "shared", "data", "exfor"))
    ap.add_argument("--out", default=os.path.join(root, "build", "bench"))
    ap.add_argument("sizes", nargs="*", help="NAME=BYTES")
    args = ap.parse_args()
    sizes = parse_sizes(args.sizes)
    os.makedirs(args.out, exist_ok=True)
    todo = [(n, s, k) for n, s, k in sizes if not made(os.path.join(args.out, n), s, k)]
    if not todo:
        return
    templates, skipped = load_templates(args.exfor)
    print("gen_input: %d entries from %s, left out (SUBENT after SUBENT): %s"
          % (len(templates), args.exfor, " ".join(skipped) or "none"))
    with open(os.path.join(args.out, "NOTICE"), "w") as f:
        f.write(NOTICE)
    for name, target, form in todo:
        i = make(args.out, name, target, form, templates)
        print("gen_input: %s (%s form): %d bytes, %d records, %d entries, %d sections, "
              "largest section %d records"
              % (name, form, i["bytes"], i["records"], i["entries"], i["sections"],
                 i["largest_section"]))


if __name__ == "__main__":
    main()
