#!/usr/bin/env bash
# Packing: mksfx with RAR (default method 3 and best method 5, solid) and with LHA lh6 on source
# trees, side by side with xz -6 and gzip -9 of a tar of the same tree. Sizes are the archive
# alone (no stub); MB/s is the tree's bytes over the wall-clock time of the whole mksfx run
# (reading, packing, the verification with the stub's code) or of tar piped into xz / gzip.
#
# usage: tools/bench/bench_pack.sh [TREE...]   (default: /usr/include/c++/12, /usr/share/cmake-3.25,
#   /usr/share/perl5: two large trees and a small one, where what runs in order weighs most)
#   RUNS  runs per figure, the fastest counts (default 1)
set -euo pipefail
cd "$(dirname "$0")/../.."
HOST=${HOST:-build/host}
STUBS=${STUBS:-build/win32}
RUNS=${RUNS:-1}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
trees=("$@")
[ ${#trees[@]} -gt 0 ] || trees=(/usr/include/c++/12 /usr/share/cmake-3.25 /usr/share/perl5)

# Fastest of RUNS wall-clock times of a shell command, in milliseconds.
best_ms() {
  local best=999999999 start end ms
  for _ in $(seq "$RUNS"); do
    start=$(date +%s%N)
    bash -c "$1" >/dev/null 2>&1 || { echo "failed: $1" >&2; exit 1; }
    end=$(date +%s%N)
    ms=$(((end - start) / 1000000))
    [ "$ms" -lt "$best" ] && best=$ms
  done
  echo "$best"
}

# The archive size in mksfx's report of a self-extractor.
archive_bytes() { "$HOST/mksfx" --verify-only "$1" >/dev/null && awk -v s="$(stat -c %s "$1")" -v t="$2" 'BEGIN { print s - t }'; }

row() {  # name bytes ms tree-bytes xz-bytes
  awk -v n="$1" -v b="$2" -v ms="$3" -v t="$4" -v x="$5" \
    'BEGIN { printf "| %-26s | %10d | %5.2f | %6.1f |\n", n, b, b / x, t / 1e6 / (ms / 1000) }'
}

for tree in "${trees[@]}"; do
  [ -d "$tree" ] || { echo "no folder $tree" >&2; continue; }
  bytes=$(find "$tree" -type f -printf '%s\n' | awk '{ s += $1 } END { print s }')
  files=$(find "$tree" -type f | wc -l)
  parent=$(dirname "$tree")
  name=$(basename "$tree")
  echo
  echo "$tree: $files files, $bytes bytes"
  echo
  echo "| packer | bytes | × xz -6 | MB/s |"
  echo "|---|---|---|---|"
  xz_ms=$(best_ms "tar -C '$parent' -cf - '$name' | xz -6 -T1 >'$WORK/t.xz'")
  xz=$(stat -c %s "$WORK/t.xz")
  gz_ms=$(best_ms "tar -C '$parent' -cf - '$name' | gzip -9 >'$WORK/t.gz'")
  row "xz -6 (tar)" "$xz" "$xz_ms" "$bytes" "$xz"
  row "gzip -9 (tar)" "$(stat -c %s "$WORK/t.gz")" "$gz_ms" "$bytes" "$xz"
  lha_stub=$(( ($(stat -c %s "$STUBS/lhasfx.exe") + 511) / 512 * 512 ))
  rar_stub=$(stat -c %s "$STUBS/rarsfx.exe")
  for packer in "lha lh6" "rar 3" "rar 5" "rar 3 --no-solid"; do
    set -- $packer
    format=$1 method=$2 extra=${3:-}
    ms=$(best_ms "'$HOST/mksfx' --quiet --stub-dir '$STUBS' --format $format --method $method $extra '$WORK/x.exe' '$tree'")
    stub=$([ "$format" = lha ] && echo "$lha_stub" || echo "$rar_stub")
    label="mksfx $format $method"
    [ "$format" = rar ] && label="$label${extra:- (solid)}"
    [ -n "$extra" ] && label="mksfx $format $method $extra"
    row "$label" "$(archive_bytes "$WORK/x.exe" "$stub")" "$ms" "$bytes" "$xz"
  done
done
