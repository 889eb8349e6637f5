#!/usr/bin/env python3
"""Builds the benchmark trees.

  make_tree.py pack DIR   about 200 MB in 20,000 files: source-like text that compresses like a
                          code base, plus a share of binary files of random bytes; some of those
                          repeat within deflate's window (a random block written several times,
                          identical small compressed files side by side), which only looks
                          incompressible byte by byte
  make_tree.py glob DIR   100,000 empty files, some of them under names that ignore files
                          usually list, in a git work tree
Both are deterministic (fixed seed), so runs compare like with like.
"""
import os
import random
import sys

WORDS = ("return const static struct class void int char float double if else for while do "
         "switch case break continue default include define namespace template typename "
         "public private protected virtual override import from export function let var "
         "async await yield lambda self this None null true false nil err value result "
         "config options request response handler server client buffer stream index count "
         "size length offset begin end first last next prev node tree list map set key "
         "string number object array error message status context logger debug info warn "
         "user account project service environment deploy build test assert expect").split()
# Sizes of the random blocks that repeat within a file; 64 KiB is beyond deflate's reach.
REPEATED_BLOCKS = (1 << 10, 2 << 10, 4 << 10, 8 << 10, 16 << 10, 30 << 10, 64 << 10)
PUNCT = ["(", ")", "{", "}", "[", "]", ";", ",", ".", " = ", " == ", " + ", " -> ", "::", ": "]


def text_pool(rng, size):
    out = []
    total = 0
    while total < size:
        indent = "    " * rng.randint(0, 4)
        n = rng.randint(2, 12)
        parts = []
        for _ in range(n):
            w = rng.choice(WORDS)
            if rng.random() < 0.2:
                w += str(rng.randint(0, 999))
            parts.append(w)
            if rng.random() < 0.5:
                parts.append(rng.choice(PUNCT))
        line = indent + " ".join(parts) + "\n"
        out.append(line)
        total += len(line)
    return "".join(out).encode()


def make_pack(root):
    rng = random.Random(20240611)
    pool = text_pool(rng, 8 << 20)
    target_bytes = 175 * 1000 * 1000
    files = 20000
    binary_share = 0.25  # of the bytes
    exts_text = [".go", ".py", ".js", ".ts", ".c", ".h", ".md", ".json", ".txt", ".yaml", ".css"]
    exts_bin = [".png", ".jpg", ".woff2", ".gz", ".bin"]
    dirs = []
    for i in range(40):
        for j in range(25):
            depth = rng.randint(0, 3)
            d = os.path.join(f"pkg{i:02d}", *(f"mod{j:02d}" if k == 0 else f"sub{k}" for k in range(depth)))
            dirs.append(d)
    mean = target_bytes / files
    written = 0
    count = 0
    n = 0
    while count < files:
        d = dirs[n % len(dirs)]
        kind = rng.random()
        binary = kind < binary_share * 0.4
        size = int(rng.lognormvariate(0, 1.1) * mean / 1.83 * (2.5 if binary else 0.9))
        size = max(0, min(size, 4 << 20))
        copies = 1
        if not binary:
            start = rng.randint(0, len(pool) - 1)
            data = (pool[start:] + pool)[:size]
            ext = rng.choice(exts_text)
        elif kind < binary_share * 0.25:
            data = rng.randbytes(size)
            ext = rng.choice(exts_bin)
        elif kind < binary_share * 0.33:
            # One random block written over and over: each copy reaches back to the one
            # before it, except for blocks longer than the window.
            block = rng.choice(REPEATED_BLOCKS)
            data = rng.randbytes(block) * max(2, size // block)
            ext = ".bin"
        else:
            # The same small icon or font in several places, adjacent in the archive.
            data = rng.randbytes(min(size, 24 << 10))
            ext = rng.choice(exts_bin)
            copies = min(rng.randint(2, 4), files - count)
        for c in range(copies):
            name = f"file{n:05d}{ext}" if c == 0 else f"file{n:05d}-{c}{ext}"
            path = os.path.join(root, d, name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            written += len(data)
        count += copies
        n += 1
    with open(os.path.join(root, ".gitignore"), "wb") as f:
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ignore100.txt"), "rb") as src:
            f.write(src.read())
    print(f"{count} files, {written / 1e6:.1f} MB", file=sys.stderr)


def make_glob(root):
    rng = random.Random(7)
    noise = ["node_modules", "build", "dist", "logs", "tmp", "cache", "__pycache__", "generated",
             ".idea", ".vscode", "secrets", "target", "out", "fixtures"]
    names = ["main.go", "index.js", "app.py", "README.md", "server.ts", "util.c", "util.h",
             "debug.log", "core.o", "x.pyc", ".env", ".env.example", "notes.tmp", "a.swp",
             "settings.json", "data.bin", "report.html", "large-1.dat", "db.sqlite3", "lib.so"]
    count = 0
    total = 100000
    while count < total:
        depth = rng.randint(1, 5)
        parts = []
        for _ in range(depth):
            if rng.random() < 0.12:
                parts.append(rng.choice(noise))
            else:
                parts.append(rng.choice(["src", "pkg", "lib", "app", "docs", "site", "packages",
                                         "assets", "test", "internal"]) + str(rng.randint(0, 40)))
        d = os.path.join(root, *parts)
        os.makedirs(d, exist_ok=True)
        for _ in range(rng.randint(1, 12)):
            if count >= total:
                break
            p = os.path.join(d, f"{rng.randint(0, 99999)}-{rng.choice(names)}")
            if not os.path.exists(p):
                open(p, "wb").close()
                count += 1
    with open(os.path.join(root, ".gitignore"), "wb") as f:
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "ignore100.txt"), "rb") as src:
            f.write(src.read())
    print(f"{count} files", file=sys.stderr)


if __name__ == "__main__":
    kind, root = sys.argv[1], sys.argv[2]
    os.makedirs(root, exist_ok=True)
    {"pack": make_pack, "glob": make_glob}[kind](root)
