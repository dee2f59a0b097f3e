#!/usr/bin/env bash
# Screenshots of the stubs' dialogs and message boxes under Wine, for looking at them and for
# the README: `bash tests/wine/screenshots.sh [OUTDIR]` (default build/screenshots) after
# `make build` (SFX_HOST_BIN and SFX_WIN_BIN choose other build folders). Runs in an X server
# of its own (xvfb-run) with a fresh Wine prefix under build/.
#
# SFX_DPI (default 96) sets the screen's dots per inch, SFX_WINE_VERSION (win95, nt40, winxp,
# win7, win10; default Wine's own) the Windows version Wine reports.
#
# Each picture is cut out of a screenshot of the whole screen (`import -window root`) at the
# rectangle that build/win32/sfxdriver.exe reports while it holds a window up.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)

if [ "${1:-}" != "--inside" ]; then
  out=$(realpath -m "${1:-$root/build/screenshots}")
  mkdir -p "$out"
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -nolisten tcp" bash "$0" --inside "$out"
fi
out=$2
host=${SFX_HOST_BIN:-$root/build/host}
win=${SFX_WIN_BIN:-$root/build/win32}
work=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$work"' EXIT

export WINEPREFIX=$root/build/wine-screenshots-${SFX_DPI:-96}${SFX_WINE_VERSION:+-$SFX_WINE_VERSION} WINEARCH=win32 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
german=(env)  # message-box buttons in German where the locale was compiled
if [ -d "$root/build/locale/de_DE.UTF-8" ]; then
  german=(env LOCPATH="$root/build/locale" LC_ALL=de_DE.UTF-8)
fi
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver -p  # one server for all runs, started before anything else can start one
"${german[@]}" wineboot -i >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "${SFX_DPI:-96}" /f >/dev/null 2>&1
if [ -n "${SFX_WINE_VERSION:-}" ]; then
  wine reg add 'HKCU\Software\Wine' /v Version /t REG_SZ /d "$SFX_WINE_VERSION" /f >/dev/null 2>&1
fi
ln -s "$work" "$WINEPREFIX/dosdevices/d:"  # the pictures show D:\Downloads, not a temporary path

# shoot DIR STEP...: drives DIR/paket.exe; every window held up becomes OUT/NAME.png.
shoot() {
  local dir=$1
  shift
  local log=$work/driver.log
  : >"$log"
  (cd "$dir" && "${german[@]}" wine "$win/sfxdriver.exe" paket.exe "$@" >"$log" 2>/dev/null) &
  local driver=$! taken=0
  while kill -0 "$driver" 2>/dev/null; do
    if [ "$(grep -ac '^hold ' "$log")" -gt "$taken" ]; then
      sleep 0.2  # the owner's line follows the window's
      import -window root "$work/screen.png"
      while read -r _ name x y w h; do
        convert "$work/screen.png" -crop "${w}x${h}+${x}+${y}" +repage "$out/$name.png"
        echo "   $out/$name.png"
        taken=$((taken + 1))
      done < <(grep -a '^hold ' "$log" | tail -n +$((taken + 1)))
    fi
    sleep 0.05
  done
  wait "$driver"
  grep -av '^hold ' "$log" | iconv -f CP1252 -t UTF-8 | sed 's/^/   /'
}

echo "== LHA: destination dialog, overwrite question over the progress dialog (a path too long for its line)"
lha="$work/Downloads/Werkzeuge und Hilfsprogramme für Windows"
mkdir -p "$lha/paket/Dokumente"
(cd "$root/demo/sample" && "$host/lhapack" --stub "$win/lhasfx.exe" "$lha/paket.exe" *) >/dev/null
echo alt >"$lha/paket/Dokumente/Übersicht.txt"
chmod 444 "$lha/paket/Dokumente/Übersicht.txt"
shoot "$lha" hold=destination-lha accept aside hold=overwrite-question yes

echo "== RAR: destination dialog, folder browser"
mkdir -p "$work/Spiele/quelle"
head -c 3000 /dev/urandom >"$work/Spiele/quelle/SETUP.EXE"
head -c 5000 /dev/urandom >"$work/Spiele/quelle/kaputt.dat"
head -c 7000 /dev/urandom >"$work/Spiele/quelle/gut.dat"
(cd "$work/Spiele/quelle" && "$host/rarpack" --method 0 --bad-crc kaputt.dat --stub "$win/rarsfx.exe" \
    "$work/Spiele/paket.exe" SETUP.EXE kaputt.dat gut.dat) >/dev/null
shoot "$work/Spiele" hold=destination-rar browse hold=folder-browser close-browser cancel

echo "== RAR: error box, stop question, SETUP.EXE question"
shoot "$work/Spiele" accept hold=error-box ok hold=stop-question no hold=setup-question no

echo "== LHA: cancel question during a large member"
mkdir -p "$work/Archiv/quelle"
head -c 40000000 /dev/urandom >"$work/Archiv/quelle/gross.bin"
(cd "$work/Archiv/quelle" && "$host/lhapack" --stub "$win/lhasfx.exe" "$work/Archiv/paket.exe" \
    --method lh0 gross.bin) >/dev/null
shoot "$work/Archiv" accept stop hold=cancel-question yes

mv "$out/overwrite-question-owner.png" "$out/progress-dialog.png"
rm -f "$out"/*-owner.png
echo "== Pictures in $out"
