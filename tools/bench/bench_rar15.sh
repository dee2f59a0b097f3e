#!/usr/bin/env bash
# Format 1.5 decoding speed: build/host/rarsfx --verify (the stub's own code, output checked and
# discarded) on a 1.5 archive of each corpus file, side by side with gzip -d of the same file.
# Goal: rarsfx takes at most twice as long as gzip -d.
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST=${HOST:-build/host}
RUNS=${RUNS:-5}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

# The shared corpus if there is one, else a deterministic one of our own.
if [ -f tools/bench/make_corpus.sh ]; then
  bash tools/bench/make_corpus.sh "$WORK/corpus" >/dev/null
else
  mkdir -p "$WORK/corpus"
  python3 - "$WORK/corpus" <<'EOF'
import random, sys
out = sys.argv[1]
r = random.Random(1501)
words = [''.join(r.choice('etaoinshrdlucmfwypvbgk') for _ in range(r.randint(2, 9))) for _ in range(2000)]
text = []
size = 0
while size < 4_000_000:
    line = ' '.join(r.choice(words[:r.choice((50, 400, 2000))]) for _ in range(r.randint(4, 14))) + '\n'
    text.append(line)
    size += len(line)
open(f'{out}/text.txt', 'w').write(''.join(text))
value, binary = 0x401000, bytearray()
while len(binary) < 3_000_000:
    value += r.randint(0, 40)
    binary += bytes([0xE8]) + (value & 0xFFFFFF).to_bytes(3, 'little') + bytes([0, 0x8B, 0x40 + r.randint(0, 7), 0x90])
open(f'{out}/binary.exe', 'wb').write(binary)
open(f'{out}/random.bin', 'wb').write(bytes(r.getrandbits(8) for _ in range(1_000_000)))
EOF
fi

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

printf '%-14s %10s %10s %10s %9s %9s %6s\n' "rar15 file" bytes rar15 gzip "rarsfx ms" "gzip ms" ratio
total_rar=0
total_gzip=0
for file in "$WORK"/corpus/*; do
  name=$(basename "$file")
  "$HOST/rarpack" --version 15 --method 3 --stub "$WORK/stub" "$WORK/$name.exe" "$file" >/dev/null
  gzip -6 -c "$file" >"$WORK/$name.gz"
  "$HOST/rarsfx" --verify "$WORK/$name.exe" >/dev/null 2>&1 || { echo "rarsfx failed on $name"; exit 1; }
  rar_ms=$(best_ms "$HOST/rarsfx" --verify "$WORK/$name.exe")
  gzip_ms=$(best_ms gzip -d -c "$WORK/$name.gz")
  total_rar=$((total_rar + rar_ms))
  total_gzip=$((total_gzip + gzip_ms))
  printf '%-14s %10d %10d %10d %9d %9d %6s\n' "$name" "$(stat -c %s "$file")" \
    "$(stat -c %s "$WORK/$name.exe")" "$(stat -c %s "$WORK/$name.gz")" "$rar_ms" "$gzip_ms" \
    "$(awk -v a="$rar_ms" -v b="$gzip_ms" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
done
printf '%-14s %10s %10s %10s %9d %9d %6s\n' total "" "" "" "$total_rar" "$total_gzip" \
  "$(awk -v a="$total_rar" -v b="$total_gzip" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
