#!/usr/bin/env bash
# Format 1.5 decoding speed: build/host/rarsfx --verify (the stub's own code, output checked and
# discarded) on a 1.5 archive of each corpus file, side by side with gzip -d of the same file.
# Goal: rarsfx takes at most twice as long as gzip -d.
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST=${HOST:-build/host}
RUNS=${RUNS:-3}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

bash tools/bench/make_corpus.sh >/dev/null
CORPUS=build/bench/corpus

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
for file in "$CORPUS"/*; do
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
  rm -f "$WORK/$name.exe" "$WORK/$name.gz"
done
printf '%-14s %10s %10s %10s %9d %9d %6s\n' total "" "" "" "$total_rar" "$total_gzip" \
  "$(awk -v a="$total_rar" -v b="$total_gzip" 'BEGIN { printf "%.2f", b ? a / b : 0 }')"
