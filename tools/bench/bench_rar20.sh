#!/usr/bin/env bash
# Format 2.0 decoding speed: build/host/rarsfx --verify (the stub's own code, output checked and
# discarded) on a 2.0 archive of each file, side by side with gzip -d of the same file. Normal
# blocks on the shared corpus, multimedia blocks on sound- and image-like files made here.
# Goal: rarsfx takes no longer than gzip -d (ratio <= 1.0).
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST=${HOST:-build/host}
RUNS=${RUNS:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

bash tools/bench/make_corpus.sh >/dev/null
CORPUS=build/bench/corpus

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

# A stand-in stub: one fix-up word that makes the self-check pass for the archive behind it.
printf '\x8d\xc5\x25\x4f' >"$WORK/stub"

# Best of RUNS wall-clock times of a command, in milliseconds.
best_ms() {
  local best=999999999 start end ms
  for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b : 0 }'; }

# bench_files TITLE MULTIMEDIA FILES...: one line per file and a total.
bench_files() {
  local title=$1 multimedia=$2 total_rar=0 total_gzip=0
  shift 2
  printf '\n%-16s %10s %10s %10s %9s %9s %6s\n' "$title" bytes rar20 gzip-6 "rarsfx ms" "gzip ms" ratio
  for file in "$@"; do
    name=$(basename "$file")
    "$HOST/rarpack" --version 20 --method 3 --multimedia "$multimedia" --stub "$WORK/stub" \
      "$WORK/$name.exe" "$file" >/dev/null
    gzip -6 -c "$file" >"$WORK/$name.gz"
    "$HOST/rarsfx" --verify "$WORK/$name.exe" >/dev/null 2>&1 || { echo "rarsfx failed on $name"; exit 1; }
    rar_ms=$(best_ms "$HOST/rarsfx" --verify "$WORK/$name.exe")
    gzip_ms=$(best_ms gzip -d -c "$WORK/$name.gz")
    total_rar=$((total_rar + rar_ms))
    total_gzip=$((total_gzip + gzip_ms))
    printf '%-16s %10d %10d %10d %9d %9d %6s\n' "$name" "$(stat -c %s "$file")" \
      "$(stat -c %s "$WORK/$name.exe")" "$(stat -c %s "$WORK/$name.gz")" "$rar_ms" "$gzip_ms" \
      "$(ratio "$rar_ms" "$gzip_ms")"
    rm -f "$WORK/$name.exe" "$WORK/$name.gz"
  done
  printf '%-16s %10s %10s %10s %9d %9d %6s\n' total "" "" "" "$total_rar" "$total_gzip" \
    "$(ratio "$total_rar" "$total_gzip")"
}

bench_files "rar20 normal" off "$CORPUS"/*
bench_files "rar20 multimedia" auto "$WORK"/media/*
