#!/usr/bin/env bash
# Format 2.0 decoding speed: one archive per file (tools/bench/rar_bench_lib.sh). Normal blocks
# on the shared corpus, multimedia blocks on sound- and image-like files made here.
# Goals: normal blocks no slower than libdeflate-gunzip, multimedia no slower than gzip -d.
source "$(dirname "$0")/rar_bench_lib.sh"

# Multimedia files: 16-bit stereo and 8-bit stereo tones with noise, 24-bit gradients.
mkdir -p "$WORK/media"
python3 - "$WORK/media" <<'PY'
import math, random, struct, sys
out = sys.argv[1]
r = random.Random(2002)
frames = 2_500_000
with open(f"{out}/sound16.raw", "wb") as f:
    f.write(b"".join(struct.pack("<hh", int(9000 * math.sin(i * 0.01) + 2500 * math.sin(i * 0.13)) + r.randint(-40, 40),
                                 int(7000 * math.sin(i * 0.011 + 1)) + r.randint(-40, 40)) for i in range(frames)))
with open(f"{out}/sound8.raw", "wb") as f:
    f.write(bytes(v & 255 for i in range(frames) for v in (128 + int(50 * math.sin(i * 0.03)) + r.randint(-2, 2),
                                                           128 + int(40 * math.sin(i * 0.017 + 2)) + r.randint(-2, 2))))
with open(f"{out}/image24.raw", "wb") as f:
    f.write(bytes(v & 255 for y in range(1500) for x in range(2000) for v in (x + y, 2 * x + r.randint(0, 2), 3 * y + x // 7)))
PY

bench_files "RAR 2.0" "--version 20 --method 3 --multimedia off" "$CORPUS"/*
bench_files "RAR 2.0 multimedia" "--version 20 --method 3 --multimedia auto" "$WORK"/media/*
