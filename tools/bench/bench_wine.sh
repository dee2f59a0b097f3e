#!/usr/bin/env bash
# The Wine row: the real stubs (build/win32) under Wine, from the click on "&Entpacken" to the
# program's exit (build/win32/sfxdriver.exe clicks and times it), on a 50 MB lh5 and a 50 MB
# stored RAR self-extractor made by mksfx, side by side with the Linux runner unpacking the same
# file into an empty folder. Goal: Wine within 2.0x the runner.
#
# Beside each row stands Wine's floor: the same click to exit on a self-extractor of the same
# stub holding one byte (showing and painting the progress dialog, the stub's self-check, the
# process's end). The runner has no such part, so the last column sets the time above the floor
# beside the runner's.
#
# The runs of the two programs alternate, WINE_RUNS rounds (default 11). Each is given by its best
# run (the one least disturbed on a shared machine) and its median (what a user typically waits);
# the ratio is given for both. With the best of 7 alone the stored RAR row's ratio read 2.34 and
# 2.61 for the same stubs on one morning: its runner takes only about 40 ms.
# Runs in an X server of its own (xvfb-run) with a prefix under build/; where no window can be
# shown the row says so and is skipped.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
host=${SFX_HOST_BIN:-$root/build/host}
win=${SFX_WIN_BIN:-$root/build/win32}
runs=${WINE_RUNS:-11}

# note LINE: printed, and kept for run.sh's summary.
note() {
  echo "$1"
  [ -z "${BENCH_SUMMARY:-}" ] || echo "$1" >>"$BENCH_SUMMARY.notes"
}
skip() {
  echo
  note "Wine row: skipped, $1"
  exit 0
}

if [ "${1:-}" != "--inside" ]; then
  command -v xvfb-run >/dev/null && command -v wine >/dev/null || skip "no xvfb-run or wine"
  [ -f "$win/sfxdriver.exe" ] || skip "no $win/sfxdriver.exe (make build)"
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  # xvfb-run's own failure (no display could be made) leaves the row out visibly.
  if ! xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" bash "$0" --inside 2>"$log"; then
    skip "no display could be made: $(tail -3 "$log" | tr '\n' ' ')"
  fi
  exit 0
fi

# Self-extractors and output in memory (tmpfs) where there is one, as in bench_lib.sh.
tmp=${BENCH_TMP:-$( [ -d /dev/shm ] && [ -w /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")}
work=$(mktemp -d "$tmp/sfx-bench-wine.XXXXXX")
export WINEPREFIX=$root/build/wine-bench WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work" "$WINEPREFIX"' EXIT
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for all runs, started before anything else can start one
wineboot -i >/dev/null 2>&1
# Wine draws the frames itself (no window manager here, else every closing window waits 2 s).
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
probe=$(wine "$win/sfxdriver.exe" --probe-window 2>/dev/null | tr -d '\r' || true)
[ "$probe" = "window ok" ] || skip "no window can be shown: $probe"

# 50 MB of the benchmark corpus: text, code-like binary and structured data.
bash "$root/tools/bench/make_corpus.sh"
corpus=$root/build/bench/corpus
mkdir -p "$work/files" "$work/byte"
cp "$corpus/text1.txt" "$corpus/program.bin" "$work/files/"
head -c 6000000 "$corpus/data.bin" >"$work/files/data.bin"
printf x >"$work/byte/one.txt"
bytes=$(cat "$work/files"/* | wc -c)
"$host/mksfx" --quiet --stub-dir "$win" "$work/lh5.exe" "$work/files"
(cd "$work/files" && "$host/rarpack" --method 0 "$work/stored.rar" text1.txt program.bin data.bin >/dev/null)
"$host/mksfx" --quiet --stub-dir "$win" "$work/rar.exe" "$work/stored.rar"
"$host/mksfx" --quiet --stub-dir "$win" "$work/lh5-floor.exe" "$work/byte"
(cd "$work/byte" && "$host/rarpack" --method 0 "$work/byte.rar" one.txt >/dev/null)
"$host/mksfx" --quiet --stub-dir "$win" "$work/rar-floor.exe" "$work/byte.rar"

now() { date +%s%N; }
# runner_ms NAME: the Linux runner on NAME.exe into an empty folder, in milliseconds.
runner_ms() {
  rm -rf "$work/out"
  local runner=lhasfx t0 t1
  [ "$1" = rar ] && runner=rarsfx
  t0=$(now)
  "$host/$runner" "$work/$1.exe" "$work/out" >/dev/null
  t1=$(now)
  awk -v ns=$((t1 - t0)) 'BEGIN { printf "%.1f", ns / 1e6 }'
}
# wine_ms NAME [FOLDER]: the stub under Wine, click on "&Entpacken" to exit, in milliseconds; the
# unpacked files are compared with the originals in FOLDER (default files).
wine_ms() {
  rm -rf "$work/out"
  local said f
  said=$(cd "$work" && wine "$win/sfxdriver.exe" "$1.exe" timed "accept=Z:${work//\//\\}\\out" 2>/dev/null |
         tr -d '\r')
  grep -q '^exit 0$' <<<"$said" || { echo "Wine run of $1.exe failed: $said" >&2; exit 1; }
  for f in "$work/${2:-files}"/*; do cmp -s "$f" "$work/out/${f##*/}" ||
    { echo "Wine run of $1.exe: ${f##*/} differs" >&2; exit 1; }; done
  sed -n 's/^elapsed //p' <<<"$said"
}
# The runs of each kind are kept, one value per line.
declare -A runs_of
keep() { runs_of[$1]+="$2"$'\n'; }
best() { sort -g <<<"${runs_of[$1]}" | grep . | head -1; }
median() { sort -g <<<"${runs_of[$1]}" | grep . | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for _ in $(seq "$runs"); do
  for m in lh5 rar; do
    keep "runner $m" "$(runner_ms "$m")"
    keep "wine $m" "$(wine_ms "$m")"
    keep "floor $m" "$(wine_ms "$m-floor" byte)"
  done
done
rm -rf "$work/out"

echo
note "$(awk -v b="$bytes" -v n="$runs" 'BEGIN { printf "Wine row: the real stubs under Wine, click on \"&Entpacken\" to exit, on %.0f MB self-extractors made by mksfx (best / median of %d); floor: the same on one byte:", b / 1e6, n }')"
note ""
note "| self-extractor | Wine | Linux runner | ratio | Wine floor | Wine above the floor / runner |"
note "|---|---|---|---|---|---|"
for m in lh5 rar; do
  name=lh5
  [ "$m" = rar ] && name="RAR stored"
  note "$(awk -v n="$name" -v w="$(best "wine $m")" -v r="$(best "runner $m")" -v f="$(best "floor $m")" \
    -v wm="$(median "wine $m")" -v rm="$(median "runner $m")" -v fm="$(median "floor $m")" \
    'BEGIN { printf "| %s | %.3f / %.3f s | %.3f / %.3f s | %.2f / %.2f | %.3f / %.3f s | %.2f / %.2f |", n, w / 1000, wm / 1000, r / 1000, rm / 1000, w / r, wm / rm, f / 1000, fm / 1000, (w - f) / r, (wm - fm) / rm }')"
done
