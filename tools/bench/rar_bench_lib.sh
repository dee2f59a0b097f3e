# Shared by the RAR benchmark scripts (sourced): a stand-in stub and the table of rarsfx (the
# Linux runner, and the same with the stubs' code) unpacking one archive per file, against
# libdeflate-gunzip and gzip -d of the same file packed by gzip -6; every run writes the file.
source "$(dirname "${BASH_SOURCE[0]}")/bench_lib.sh"
WORK=$BENCH_OUT

# A stand-in stub: one fix-up word that makes the self-check pass for the archive behind it.
printf '\x8d\xc5\x25\x4f' >"$WORK/stub"

ARCHIVE=
run_host() { "$HOST/rarsfx" "$ARCHIVE" "$OUT"; }
run_stub() { "$STUB32/rarsfx" "$ARCHIVE" "$OUT"; }
run_gzip() { gzip -d -c "$GZ_FILE" >"$OUT/file"; }
run_libdeflate() { libdeflate-gunzip -c "$GZ_FILE" >"$OUT/file"; }

# bench_files TITLE OPTIONS FILES...: one line per file and the total, which is the row of the
# summary; OPTIONS are rarpack's, in one string split at spaces.
bench_files() {
  local title=$1 options=$2 file name rss=0 r bytes=0
  local -a sums=(0 0 0 0) best
  local stub=- libdeflate=-
  have_stub32 && stub=run_stub
  have_libdeflate && libdeflate=run_libdeflate
  shift 2
  printf '\n%s, best of %d\n' "$title" "$ROUNDS"
  bench_header
  for file in "$@"; do
    name=$(basename "$file")
    ARCHIVE=$WORK/$name.exe
    GZ_FILE=$WORK/$name.gz
    "$HOST/rarpack" $options --stub "$WORK/stub" "$ARCHIVE" "$file" >/dev/null
    gzip -6 -c "$file" >"$GZ_FILE"
    r=$(peak_rss_mb "$HOST/rarsfx" "$ARCHIVE" "$OUT")
    rss=$(awk -v a="$rss" -v b="$r" 'BEGIN { print (b > a) ? b : a }')
    cmp -s "$file" "$OUT/$name" || { echo "rarsfx failed on $name"; exit 1; }
    read -r -a best < <(best_ms run_host "$stub" "$libdeflate" run_gzip)
    BENCH_SUMMARY='' bench_row "  $name" "$(stat -c %s "$file")" "${best[@]}" "$r"
    for i in 0 1 2 3; do
      sums[i]=$(awk -v a="${sums[i]}" -v b="${best[i]}" 'BEGIN { if (b == "-") print "-"; else print a + b }')
    done
    bytes=$((bytes + $(stat -c %s "$file")))
    rm -f "$ARCHIVE" "$GZ_FILE"
  done
  bench_row "$title" "$bytes" "${sums[@]}" "$rss"
}
