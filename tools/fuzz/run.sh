#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, makes their seed corpora with the archive writers and
# runs every target for a while; a crash, hang, leak or sanitizer report fails the run.
#
# usage: tools/fuzz/run.sh [--build-only | --run-only] [TARGET...]
#   --build-only  build the targets and make the seeds, fuzz nothing
#   --run-only    fuzz with what an earlier --build-only left
#   FUZZ_SECONDS  seconds per target (default 180)
#   FUZZ_JOBS     targets run at once (default 6)
#   FUZZ_DIR      build, corpus and findings directory (default build/fuzz)
#   HOST_BIN      where lhapack and rarpack are (default build/host)
#   FUZZ_M32      1: the targets built for 32-bit x86 (clang -m32), where the core takes the
#                 stubs' 32-bit paths; FUZZ_DIR then defaults to build/fuzz32
# Each target's corpus grows in FUZZ_DIR/corpus/TARGET; findings land in FUZZ_DIR/findings/TARGET
# and logs in FUZZ_DIR/logs/TARGET.log. The inputs kept in tests/hardening/regressions/TARGET
# are run first, every time.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-180}
jobs=${FUZZ_JOBS:-6}
m32=${FUZZ_M32:-0}
default_dir=$root/build/fuzz
[ "$m32" = 1 ] && default_dir=$root/build/fuzz32
dir=$(mkdir -p "${FUZZ_DIR:-$default_dir}" && cd "${FUZZ_DIR:-$default_dir}" && pwd)
host=${HOST_BIN:-$root/build/host}
all=(fuzz_output_path fuzz_lha_archive fuzz_lh1 fuzz_lh_static fuzz_lzs fuzz_lz5 fuzz_lha_roundtrip
     fuzz_rar_archive fuzz_rar_window fuzz_rar20 fuzz_rar15 fuzz_rar_roundtrip)

build=1
run=1
case "${1:-}" in
  --build-only) run=0; shift ;;
  --run-only) build=0; shift ;;
esac
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")

if [ $build = 1 ]; then
  flags=()
  [ "$m32" = 1 ] && flags=(-DCMAKE_CXX_FLAGS=-m32 -DCMAKE_EXE_LINKER_FLAGS=-m32)
  cmake -S "$root/tests/hardening/fuzz" -B "$dir/build" -DCMAKE_CXX_COMPILER=clang++ "${flags[@]}" >/dev/null
  cmake --build "$dir/build" -j "$jobs" --target "${targets[@]}" >/dev/null
  rm -rf "$dir/seeds"
  python3 "$root/tools/fuzz/make_seeds.py" "$host" "$dir/seeds"
fi
[ $run = 1 ] || exit 0

# One target: the kept regressions and the seeds once, then fuzzing from the grown corpus.
fuzz_one() {
  local t=$1
  local corpus=$dir/corpus/$t findings=$dir/findings/$t log=$dir/logs/$t.log
  mkdir -p "$corpus" "$findings" "$dir/logs" "$dir/seeds/$t"
  local regressions=$root/tests/hardening/regressions/$t
  local inputs=("$corpus" "$dir/seeds/$t")
  [ -d "$regressions" ] && inputs+=("$regressions")
  "$dir/build/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=65536 \
      -use_value_profile=1 -print_final_stats=1 -artifact_prefix="$findings/" \
      "${inputs[@]}" >"$log" 2>&1
}

running=0
for t in "${targets[@]}"; do
  fuzz_one "$t" &
  running=$((running + 1))
  if [ $running -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

# A finding leaves its input in findings/; a target that did not finish its time says so too.
failed=0

printf '%-18s %10s %8s %8s %10s  %s\n' target runs exec/s cov ft result
for t in "${targets[@]}"; do
  log=$dir/logs/$t.log
  last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo -)
  speed=$(grep -oE 'stat::average_exec_per_sec: *[0-9]+' "$log" | grep -oE '[0-9]+$' || echo -)
  cov=$(echo "$last" | grep -oE 'cov: [0-9]+' | grep -oE '[0-9]+' || echo -)
  ft=$(echo "$last" | grep -oE 'ft: [0-9]+' | grep -oE '[0-9]+' || echo -)
  result=ok
  grep -q 'Done [0-9]* runs' "$log" || { result="did not finish (see $log)"; failed=1; }
  if ls "$dir/findings/$t/" 2>/dev/null | grep -q .; then result="FINDING: $(ls "$dir/findings/$t/" | head -3 | tr '\n' ' ')"; failed=1; fi
  printf '%-18s %10s %8s %8s %10s  %s\n' "$t" "$runs" "$speed" "$cov" "$ft" "$result"
done
exit $failed
