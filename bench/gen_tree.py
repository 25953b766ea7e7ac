#!/usr/bin/env python3
"""Builds the check benchmark's tree: a library of entry files in the shape of the
public one, one entry per file named by its accession number in a folder named by the
number's first three characters (`101/10127.x4`), each entry in the 80-column form of
a circulated file as gen_input.py writes it (columns 67-80 as sequr numbers them), the
entries of `../shared/data/exfor` repeated in turn with fresh accession numbers.

The entries come from the EXFOR library of the International Network of Nuclear
Reaction Data Centres (NRDC), licensed under Creative Commons Attribution 4.0
International (CC BY 4.0); a NOTICE file with that attribution is written beside the
tree.

Entries larger than --largest bytes in that form (two of several megabytes) are left
out, so that the files average about 30 KB as in the public library.

Usage: gen_tree.py [--exfor DIR] [--out DIR] [--files N] [--largest BYTES]
  default: 27000 files in build/bench/tree, entries up to 200000 bytes; a tree that
  already holds N files so made is kept.
"""
import argparse
import json
import os
import shutil

import gen_input


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    ap = argparse.ArgumentParser(description="Builds the check benchmark's tree.")
    ap.add_argument("--exfor", default=os.path.join(root, "..", "shared", "data", "exfor"))
    ap.add_argument("--out", default=os.path.join(root, "build", "bench", "tree"))
    ap.add_argument("--files", type=int, default=27000)
    ap.add_argument("--largest", type=int, default=200000)
    args = ap.parse_args()
    stamp = args.out + ".json"
    try:
        with open(stamp) as f:
            made = json.load(f)
            if (made.get("files"), made.get("largest")) == (args.files, args.largest):
                return
    except (OSError, ValueError):
        pass
    shutil.rmtree(args.out, ignore_errors=True)
    templates, _ = gen_input.load_templates(args.exfor)
    templates = [t for t in templates if len(t.data) <= args.largest]
    size = 0
    for i in range(args.files):
        code = gen_input.entry_code(i)
        folder = os.path.join(args.out, code[:3])
        os.makedirs(folder, exist_ok=True)
        data = templates[i % len(templates)].data.replace(gen_input.PLACEHOLDER, code.encode())
        with open(os.path.join(folder, code + ".x4"), "wb") as f:
            f.write(data)
        size += len(data)
    with open(os.path.join(os.path.dirname(args.out), "NOTICE"), "w") as f:
        f.write(gen_input.NOTICE)
    with open(stamp, "w") as f:
        json.dump({"files": args.files, "largest": args.largest, "bytes": size}, f)
    print("gen_tree: %d files, %d bytes in %s" % (args.files, size, args.out))


if __name__ == "__main__":
    main()
