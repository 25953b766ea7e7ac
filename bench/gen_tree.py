#!/usr/bin/env python3
"""Builds the check benchmark's trees.

--form published (the default) or 80: a library of entry files in the shape of the
public one, one entry per file named by its accession number in a folder named by the
number's first three characters (`101/10127.x4`), the entries of `../shared/data/exfor`
repeated in turn with fresh accession numbers; each entry in the published form of the
public library (every line trimmed of trailing blanks, no columns 67-80) or in the
80-column form of a circulated file as gen_input.py writes it (columns 67-80 as sequr
numbers them). Entries larger than --largest bytes in the 80-column form (two of
several megabytes) are left out, so that the files average about 30 KB in that form as
in the public library.

--form stale: a tree where every line is a finding: --files transmissions (300 by
default) of --file-bytes each (34 MiB by default) in the stale form of gen_input.py
(80 columns, every sequence number off by one), 100 a folder (`000/000.x4`). The files
are hard links of one file: the check reads each as a file of its own, and the tree
takes the disk and the page cache of one.

The entries come from the EXFOR library of the International Network of Nuclear
Reaction Data Centres (NRDC), licensed under Creative Commons Attribution 4.0
International (CC BY 4.0); a NOTICE file with that attribution is written beside the
tree.

Usage: gen_tree.py [--form published|80|stale] [--exfor DIR] [--out DIR] [--files N]
                   [--largest BYTES] [--file-bytes BYTES]
  default: build/bench/tree (published), build/bench/tree-80, build/bench/stale-tree;
  a tree that already holds what is asked is kept.
"""
import argparse
import json
import os
import shutil

import gen_input

DEFAULT_OUT = {"published": "tree", "80": "tree-80", "stale": "stale-tree"}
DEFAULT_FILES = {"published": 27000, "80": 27000, "stale": 300}


def entry_tree(out, form, files, templates):
    """The library tree; returns its bytes."""
    size = 0
    for i in range(files):
        code = gen_input.entry_code(i)
        folder = os.path.join(out, code[:3])
        os.makedirs(folder, exist_ok=True)
        data = templates[i % len(templates)].forms[form].replace(gen_input.PLACEHOLDER,
                                                                 code.encode())
        with open(os.path.join(folder, code + ".x4"), "wb") as f:
            f.write(data)
        size += len(data)
    return size


def stale_tree(out, files, file_bytes, templates):
    """The tree of stale transmissions, hard links of one; returns its bytes."""
    os.makedirs(out)
    first = os.path.join(out, "stale.x4.part")
    gen_input.generate(first, file_bytes, templates, "stale")
    for i in range(files):
        folder = os.path.join(out, "%03d" % (i // 100))
        os.makedirs(folder, exist_ok=True)
        os.link(first, os.path.join(folder, "%03d.x4" % i))
    size = os.path.getsize(first) * files
    os.unlink(first)
    return size


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Builds the check benchmark's trees.")
    ap.add_argument("--form", choices=("published", "80", "stale"), default="published")
    ap.add_argument("--exfor", default=os.path.join(root, "..", "shared", "data", "exfor"))
    ap.add_argument("--out")
    ap.add_argument("--files", type=int)
    ap.add_argument("--largest", type=int, default=200000)
    ap.add_argument("--file-bytes", type=int, default=34 << 20)
    args = ap.parse_args()
    out = args.out or os.path.join(root, "build", "bench", DEFAULT_OUT[args.form])
    files = args.files or DEFAULT_FILES[args.form]
    asked = {"form": args.form, "files": files, "largest": args.largest}
    if args.form == "stale":
        asked = {"form": "stale", "files": files, "file_bytes": args.file_bytes}
    stamp = out + ".json"
    try:
        with open(stamp) as f:
            if {k: v for k, v in json.load(f).items() if k in asked} == asked:
                return
    except (OSError, ValueError):
        pass
    shutil.rmtree(out, ignore_errors=True)
    templates, _ = gen_input.load_templates(args.exfor)
    if args.form == "stale":
        size = stale_tree(out, files, args.file_bytes, templates)
    else:
        templates = [t for t in templates if len(t.data) <= args.largest]
        size = entry_tree(out, args.form, files, templates)
    with open(os.path.join(os.path.dirname(out), "NOTICE"), "w") as f:
        f.write(gen_input.NOTICE)
    with open(stamp, "w") as f:
        json.dump(dict(asked, bytes=size), f)
    print("gen_tree: %d files, %d bytes (%s form) in %s" % (files, size, args.form, out))


if __name__ == "__main__":
    main()
