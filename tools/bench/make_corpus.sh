#!/usr/bin/env bash
# Writes the deterministic benchmark corpus of the LHA decoders to build/bench/corpus/ (about
# 104 MB): text-like, structured binary, repetitive and random files. Kept once made.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=build/bench/corpus
if [ -f "$out/.complete" ]; then exit 0; fi
rm -rf "$out"
mkdir -p "$out"
python3 - "$out" <<'PY'
import random, struct, sys
out = sys.argv[1]
rng = random.Random(20240601)

def text(size):
    # Words of Zipf-like frequency in sentences and lines of varying length.
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    vocab = ["".join(rng.choice(letters[:rng.randint(8, 26)]) for _ in range(rng.randint(1, 11)))
             for _ in range(6000)]
    cumulative, total = [], 0.0
    for i in range(len(vocab)):
        total += 1.0 / (i + 1)
        cumulative.append(total)
    words = rng.choices(vocab, cum_weights=cumulative, k=size // 5)
    ends = rng.choices([". ", ".\n", ",\n", "; ", "?\n", "!\n", ".\n"], k=len(words) // 6 + 1)
    parts, i, n = [], 0, 0
    while n < size and i < len(words):
        k = 4 + (i * 7919) % 15
        line = " ".join(words[i:i + k]).capitalize() + ends[i // 6 % len(ends)]
        parts.append(line)
        n += len(line)
        i += k
    return "".join(parts).encode()[:size]

def binary(size):
    # Code-like records, little-endian tables, zero runs and short noise.
    ops = [bytes(rng.randrange(256) for _ in range(rng.randint(1, 6))) for _ in range(300)]
    picks = [min(int(x), 299) for x in (rng.expovariate(0.02) for _ in range(1 << 16))]
    chunks, n, p = [], 0, 0
    while n < size:
        kind = rng.random()
        if kind < 0.55:
            count = rng.randint(8, 64)
            chunk = b"".join(ops[picks[(p + i) & 0xFFFF]] for i in range(count))
            p += count * 31 + 7
        elif kind < 0.75:
            base, step = rng.randrange(1 << 20), rng.choice([4, 8, 16, 32])
            chunk = struct.pack("<%dI" % 64, *(base + i * step for i in range(64)))
        elif kind < 0.90:
            chunk = bytes(rng.randint(16, 2048))
        else:
            chunk = rng.randbytes(rng.randint(16, 512))
        chunks.append(chunk)
        n += len(chunk)
    return b"".join(chunks)[:size]

def repetitive(size):
    unit = b"".join(bytes([65 + i % 7]) * (1 + i % 5) for i in range(40))
    return (unit * (size // len(unit) + 1))[:size]

files = [("text1.txt", text, 24), ("text2.txt", text, 24), ("sources.txt", text, 8),
         ("program.bin", binary, 20), ("data.bin", binary, 12),
         ("repetitive.dat", repetitive, 8), ("random.dat", lambda s: rng.randbytes(s), 8)]
for name, make, megabytes in files:
    with open(f"{out}/{name}", "wb") as f:
        f.write(make(megabytes * 1000000))
PY
touch "$out/.complete"
