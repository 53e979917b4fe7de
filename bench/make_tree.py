#!/usr/bin/env python3
"""Builds a benchmark tree: FOLDERS folders (two levels) holding FILES files in all.

make_tree.py ROOT FILES FOLDERS [--seed N] [--size-max BYTES]
File sizes are spread from 0 to --size-max (default 8192); contents are pseudo-random, so
that no file system can share or compress them away; times are those of creation.
"""
import argparse
import os
import random


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("root")
    parser.add_argument("files", type=int)
    parser.add_argument("folders", type=int)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--size-max", type=int, default=8192)
    args = parser.parse_args()

    rng = random.Random(args.seed)
    block = rng.randbytes(1 << 20)
    top = max(1, int(args.folders ** 0.5))
    folders = []
    for i in range(args.folders):
        parent = os.path.join(args.root, "d%03d" % (i % top))
        folders.append(parent if i < top else os.path.join(parent, "s%05d" % i))
    for folder in folders:
        os.makedirs(folder, exist_ok=True)
    for n in range(args.files):
        folder = folders[n % len(folders)]
        size = rng.randint(0, args.size_max)
        start = rng.randint(0, len(block) - size - 1)
        with open(os.path.join(folder, "f%06d.dat" % n), "wb") as f:
            f.write(block[start:start + size])


if __name__ == "__main__":
    main()
