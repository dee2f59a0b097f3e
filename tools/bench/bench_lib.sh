# Shared by the benchmark scripts (sourced): the corpus, the programs compared and their timing.
#
# Every figure is the wall-clock time of a run that writes its output files into an empty folder.
# The machine is shared, so the programs compared in one row run in turn, round after round,
# and the shortest of ROUNDS runs of each counts: the run least disturbed by others, taken
# under the same conditions for every program of the row.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/../.."
HOST=${HOST:-build/host}        # the Linux runners and the writers
STUB32=${STUB32:-build/stub32}  # the runners with the stubs' code (make build-stub32)
ROUNDS=${ROUNDS:-5}
# The output goes to memory (tmpfs) where there is one: the disk's write-back, shared with
# everything else on the machine, would add the same noise to every program of a row.
BENCH_TMP=${BENCH_TMP:-$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
BENCH_OUT=$(mktemp -d "$BENCH_TMP/sfx-bench.XXXXXX")
trap 'rm -rf "$BENCH_OUT"' EXIT
OUT=$BENCH_OUT/out  # where every timed run writes

bash tools/bench/make_corpus.sh >/dev/null
CORPUS=build/bench/corpus

have_stub32() { [ -x "$STUB32/lhasfx" ] && [ -x "$STUB32/rarsfx" ]; }
have_libdeflate() { command -v libdeflate-gunzip >/dev/null; }

# run_ms FUNCTION ARGS...: milliseconds (to a tenth) of one run into an empty $OUT.
run_ms() {
  rm -rf "$OUT"
  mkdir -p "$OUT"
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || { echo "benchmark run failed: $*" >&2; exit 1; }
  t1=$(date +%s%N)
  awk -v ns=$((t1 - t0)) 'BEGIN { printf "%.1f", ns / 1e6 }'
}

# best_ms COMMAND... (each one word, a function or program without arguments, or "-" for none):
# the shortest of ROUNDS runs of each, the commands taking turns; "-" gives "-".
best_ms() {
  local -a best=()
  local round i t
  for round in $(seq "$ROUNDS"); do
    i=0
    for command in "$@"; do
      if [ "$command" = - ]; then
        best[i]=-
      else
        t=$(run_ms "$command")
        if [ "$round" = 1 ] || awk -v a="$t" -v b="${best[i]}" 'BEGIN { exit !(a < b) }'; then best[i]=$t; fi
      fi
      i=$((i + 1))
    done
  done
  echo "${best[@]}"
}

# gunzip_each DIR: every FILE.gz of DIR decoded by gzip -d into $OUT/FILE; likewise for
# libdeflate-gunzip (the fastest packaged deflate decoder). Both read and write files.
gzip_each() { local f; for f in "$GZ_DIR"/*.gz; do gzip -d -c "$f" >"$OUT/$(basename "$f" .gz)"; done; }
libdeflate_each() {
  local f
  for f in "$GZ_DIR"/*.gz; do libdeflate-gunzip -c "$f" >"$OUT/$(basename "$f" .gz)"; done
}

# pack_gz DIR FILES...: the files packed by gzip -6 into DIR (GZ_DIR for the functions above).
pack_gz() {
  local dir=$1 f
  shift
  mkdir -p "$dir"
  for f in "$@"; do
    [ -f "$dir/$(basename "$f").gz" ] && [ "$dir/$(basename "$f").gz" -nt "$f" ] ||
      gzip -6 -c "$f" >"$dir/$(basename "$f").gz"
  done
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a == "-" || b == "-" || b == 0) print "-"; else printf "%.2f", a / b }'; }
seconds() { awk -v t="$1" 'BEGIN { if (t == "-") print "-"; else printf "%.3f", t / 1000 }'; }

# peak_rss_mb COMMAND ARGS...: the peak resident memory of one run into an empty $OUT.
peak_rss_mb() {
  rm -rf "$OUT"
  mkdir -p "$OUT"
  /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1 | awk '{ printf "%.1f", $1 / 1024 }'
}

# bench_row METHOD BYTES RUNNER_MS STUB_MS LIBDEFLATE_MS GZIP_MS RSS_MB: one line of the table
# below and, when run.sh collects them, one row of its summary.
bench_header() {
  printf '%-22s %8s %9s %9s %9s %9s %7s %7s %7s %7s\n' method "MB/s" "runner s" "stub s" \
    "libdefl s" "gzip s" "vs ldf" "vs gzip" "stub/r" "RSS MB"
}
bench_row() {
  local method=$1 bytes=$2 runner=$3 stub=$4 libdeflate=$5 gzip=$6 rss=$7
  local mbs
  mbs=$(awk -v b="$bytes" -v t="$runner" 'BEGIN { printf "%.0f", b / 1e3 / t }')
  printf '%-22s %8s %9s %9s %9s %9s %7s %7s %7s %7s\n' "$method" "$mbs" "$(seconds "$runner")" \
    "$(seconds "$stub")" "$(seconds "$libdeflate")" "$(seconds "$gzip")" "$(ratio "$runner" "$libdeflate")" \
    "$(ratio "$runner" "$gzip")" "$(ratio "$stub" "$runner")" "$rss"
  if [ -n "${BENCH_SUMMARY:-}" ]; then
    echo "| $method | $mbs | $(ratio "$runner" "$libdeflate") | $(ratio "$runner" "$gzip") | $(ratio "$stub" "$runner") | $rss MB |" \
      >>"$BENCH_SUMMARY"
  fi
}
