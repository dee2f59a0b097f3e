#!/usr/bin/env bash
# Decoding throughput of the LHA stub's code (build/host/lhasfx, the Linux runner) per method,
# in MB/s of output, side by side with gzip -d of the same corpus packed by gzip -6 (stored
# methods: with cat), and the runner's peak resident memory. Best of three runs each.
# Goals: lh5 and lh6 take no longer than gzip -d (ratio <= 1.0), stored within 1.5x of cat,
# peak RSS below 8 MB.
set -euo pipefail
cd "$(dirname "$0")/../.."
bash tools/bench/make_corpus.sh
bench=build/bench
host=$(realpath "${LHA_BENCH_BIN:-build/host}")  # where lhasfx and lhapack are
corpus=$bench/corpus
mapfile -t files < <(cd "$corpus" && ls)
total=0
for f in "${files[@]}"; do total=$((total + $(stat -c %s "$corpus/$f"))); done

# Packed forms, made once per corpus: the archives behind a 512-byte stub of zeros (its XOR is
# 0, so the self-check passes), and one .gz per file.
head -c 512 /dev/zero > "$bench/stub.bin"
methods=(lh5 lh6 lh4 lh1 lzs lz5 lh0)
for m in "${methods[@]}"; do
  archive=$bench/lha_$m.exe
  if [ ! -f "$archive" ] || [ "$corpus/.complete" -nt "$archive" ]; then
    extra=()
    [ "$m" = lh6 ] && extra=(--window 65536)
    (cd "$corpus" && "$host/lhapack" "../lha_$m.exe" --stub ../stub.bin --method "$m" "${extra[@]}" "${files[@]}")
  fi
done
mkdir -p "$bench/gz"
for f in "${files[@]}"; do
  [ -f "$bench/gz/$f.gz" ] && [ "$bench/gz/$f.gz" -nt "$corpus/.complete" ] || gzip -6 -c "$corpus/$f" > "$bench/gz/$f.gz"
done

out=$bench/out
now() { date +%s%N; }
# best_of COMMAND...: the shortest of three runs in seconds, each into an empty $out.
best_of() {
  local best=""
  for _ in 1 2 3; do
    rm -rf "$out"
    mkdir -p "$out"
    local t0 t1
    t0=$(now)
    "$@" > /dev/null
    t1=$(now)
    local t=$(( t1 - t0 ))
    if [ -z "$best" ] || [ "$t" -lt "$best" ]; then best=$t; fi
  done
  awk -v ns="$best" 'BEGIN { printf "%.3f", ns / 1e9 }'
}
run_lhasfx() { "$host/lhasfx" "$bench/lha_$1.exe" "$out"; }
run_gzip() { for f in "${files[@]}"; do gzip -d -c "$bench/gz/$f.gz" > "$out/$f"; done; }
run_cat() { for f in "${files[@]}"; do cat "$corpus/$f" > "$out/$f"; done; }
# cat copies file to file inside the kernel (copy_file_range) without the data ever reaching
# user space; a stored member must pass through it for its CRC. dd is the plain read/write copy.
run_dd() { for f in "${files[@]}"; do dd if="$corpus/$f" of="$out/$f" bs=64K status=none; done; }
peak_rss_kb() {
  rm -rf "$out"
  mkdir -p "$out"
  /usr/bin/time -f %M "$host/lhasfx" "$bench/lha_$1.exe" "$out" 2>&1 >/dev/null | tail -1
}

gzip_time=$(best_of run_gzip)
cat_time=$(best_of run_cat)
dd_time=$(best_of run_dd)
mb=$(awk -v b="$total" 'BEGIN { printf "%.1f", b / 1e6 }')
echo "LHA decoding: corpus of $mb MB (${#files[@]} files) in $corpus"
rate() { awk -v b="$total" -v t="$1" 'BEGIN { printf "%.0f", b / 1e6 / t }'; }
printf "gzip -d: %s s (%s MB/s); cat: %s s (%s MB/s); dd bs=64K: %s s (%s MB/s)\n" "$gzip_time" \
  "$(rate "$gzip_time")" "$cat_time" "$(rate "$cat_time")" "$dd_time" "$(rate "$dd_time")"
printf "%-6s %10s %9s %9s %10s %7s %9s\n" method packed_MB time_s MB/s versus ratio RSS_MB
for m in "${methods[@]}"; do
  t=$(best_of run_lhasfx "$m")
  if [ "$m" = lh0 ]; then reference=$cat_time; name=cat; stored_time=$t; else reference=$gzip_time; name="gzip -d"; fi
  packed=$(stat -c %s "$bench/lha_$m.exe")
  rss=$(peak_rss_kb "$m")
  awk -v m="$m" -v p="$packed" -v t="$t" -v b="$total" -v r="$reference" -v n="$name" -v k="$rss" \
    'BEGIN { printf "%-6s %10.1f %9.3f %9.0f %10s %7.2f %9.1f\n", m, p / 1e6, t, b / 1e6 / t, n, t / r, k / 1024 }'
done
rm -rf "$out"
awk -v t="$stored_time" -v r="$dd_time" 'BEGIN { printf "lh0 against dd bs=64K: ratio %.2f\n", t / r }'
