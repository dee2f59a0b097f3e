#!/usr/bin/env bash
# Packing speed and size of every lhapack method on one input, against gzip -6.
# usage: bench_lhapack.sh [INPUT] [LHAPACK]   (default: the project's sources, build/host/lhapack)
set -euo pipefail
cd "$(dirname "$0")/../.."
lhapack=${2:-build/host/lhapack}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
input=${1:-}
if [ -z "$input" ]; then
  input=$work/sources.txt
  find shell lha rar rardec platform tools tests -name '*.cpp' -o -name '*.h' | sort | xargs cat > "$input"
fi
size=$(stat -c %s "$input")
seconds() { local s e; s=$(date +%s.%N); "$@" > /dev/null; e=$(date +%s.%N); echo "$e - $s" | bc; }
t=$(seconds gzip -6 -c "$input")
g=$(gzip -6 -c "$input" | wc -c)
printf '%-8s %10s %8s %9s\n' method bytes ratio 'MB/s(1)'
printf '%-8s %10d %8.4f %9.1f\n' gzip-6 "$g" "$(echo "$g / $size" | bc -l)" "$(echo "$size / $t / 1000000" | bc -l)"
for m in lh0 lh1 lh4 lh5 lh6 lzs lz5; do
  t=$(seconds "$lhapack" --threads 1 --method "$m" "$work/x.lzh" "$input")
  p=$(stat -c %s "$work/x.lzh")
  printf '%-8s %10d %8.4f %9.1f\n' "$m" "$p" "$(echo "$p / $size" | bc -l)" "$(echo "$size / $t / 1000000" | bc -l)"
done
