#!/usr/bin/env bash
# Decoding speed of the LHA stub's code per method on the shared corpus, each run writing the
# files: the Linux runner (build/host/lhasfx), the same with the stubs' code (build/stub32),
# and libdeflate-gunzip and gzip -d on the same files packed by gzip -6 (stored: cat, and dd as
# the plain read/write copy). Peak resident memory of the runner.
# Goals: lh5, lh6, lh4, lzs, lz5 no slower than libdeflate-gunzip, lh1 no slower than gzip -d,
# stored within 1.3x cat, the stub build within 1.15x the runner, peak RSS below 8 MB.
source "$(dirname "$0")/bench_lib.sh"
bench=build/bench
mapfile -t files < <(cd "$CORPUS" && ls)
total=0
for f in "${files[@]}"; do total=$((total + $(stat -c %s "$CORPUS/$f"))); done

# Packed forms, made once per corpus: the archives behind a 512-byte stub of zeros (its XOR is
# 0, so the self-check passes), and one .gz per file.
head -c 512 /dev/zero >"$bench/stub.bin"
methods=(lh5 lh6 lh4 lh1 lzs lz5 lh0)
for m in "${methods[@]}"; do
  archive=$bench/lha_$m.exe
  if [ ! -f "$archive" ] || [ "$CORPUS/.complete" -nt "$archive" ]; then
    extra=()
    [ "$m" = lh6 ] && extra=(--window 65536)
    (cd "$CORPUS" && "$OLDPWD/$HOST/lhapack" "../lha_$m.exe" --stub ../stub.bin --method "$m" "${extra[@]}" "${files[@]}")
  fi
done
GZ_DIR=$bench/gz
pack_gz "$GZ_DIR" "${files[@]/#/$CORPUS/}"

ARCHIVE=
run_host() { "$HOST/lhasfx" "$ARCHIVE" "$OUT"; }
run_stub() { "$STUB32/lhasfx" "$ARCHIVE" "$OUT"; }
# cat copies file to file inside the kernel (copy_file_range) without the data ever reaching
# user space; a stored member must pass through it for its CRC. dd is the plain read/write copy.
run_cat() { local f; for f in "${files[@]}"; do cat "$CORPUS/$f" >"$OUT/$f"; done; }
run_dd() { local f; for f in "${files[@]}"; do dd if="$CORPUS/$f" of="$OUT/$f" bs=64K status=none; done; }
stub=-
have_stub32 && stub=run_stub
libdeflate=-
have_libdeflate && libdeflate=libdeflate_each

printf '\nLHA decoding: corpus of %s MB (%d files) in %s, best of %d\n' \
  "$(awk -v b="$total" 'BEGIN { printf "%.1f", b / 1e6 }')" "${#files[@]}" "$CORPUS" "$ROUNDS"
bench_header
for m in "${methods[@]}"; do
  ARCHIVE=$bench/lha_$m.exe
  rss=$(peak_rss_mb "$HOST/lhasfx" "$ARCHIVE" "$OUT")
  if [ "$m" = lh0 ]; then
    read -r runner stub_ms cat_ms dd_ms < <(best_ms run_host "$stub" run_cat run_dd)
    stored_ms=$runner
    bench_row "lh0 (stored)" "$total" "$runner" "$stub_ms" - - "$rss"
  else
    read -r runner stub_ms libdeflate_ms gzip_ms < <(best_ms run_host "$stub" "$libdeflate" gzip_each)
    bench_row "$m" "$total" "$runner" "$stub_ms" "$libdeflate_ms" "$gzip_ms" "$rss"
  fi
done
rm -rf "$OUT"
stored="lh0 (stored): $(ratio "$stored_ms" "$cat_ms") x cat, $(ratio "$stored_ms" "$dd_ms") x dd bs=64K"
echo "$stored"
[ -z "${BENCH_SUMMARY:-}" ] || echo "$stored" >>"$BENCH_SUMMARY.notes"
