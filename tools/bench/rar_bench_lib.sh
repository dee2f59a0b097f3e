# Shared by the RAR benchmark scripts (sourced): a work folder, the corpus, a stand-in stub and
# the table of rarsfx --verify (the stub's own code, output checked and discarded) against
# gzip -d of the same file.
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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b ? a / b : 0 }'; }

# bench_files TITLE OPTIONS FILES...: one line per file and a total; OPTIONS are rarpack's, in
# one string split at spaces.
bench_files() {
  local title=$1 options=$2 total_rar=0 total_gzip=0 file name rar_ms gzip_ms
  shift 2
  printf '\n%-16s %10s %10s %10s %9s %9s %6s\n' "$title" bytes rar gzip-6 "rarsfx ms" "gzip ms" ratio
  for file in "$@"; do
    name=$(basename "$file")
    "$HOST/rarpack" $options --stub "$WORK/stub" "$WORK/$name.exe" "$file" >/dev/null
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
