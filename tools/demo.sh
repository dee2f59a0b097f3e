#!/usr/bin/env bash
# Packs demo/sample into a self-extractor, unpacks it with the Linux runner into build/demo/out
# and, where a display is present, starts the real Windows program under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
host=build/host
stub=build/win32/lhasfx.exe
out=build/demo
rm -rf "$out"
mkdir -p "$out"

echo "== Packing demo/sample into $out/beispiel.exe"
if [ -x "$host/mksfx" ]; then
  "$host/mksfx" "$out/beispiel.exe" demo/sample
else
  (cd demo/sample && "../../$host/lhapack" --method lh5 --level 2 --stub "../../$stub" \
      "../../$out/beispiel.exe" *)
fi
ls -l "$out/beispiel.exe"

echo "== Unpacking with the Linux runner: $host/lhasfx $out/beispiel.exe $out/out"
"$host/lhasfx" --list "$out/beispiel.exe" "$out/out"
echo "== Exit code $?; what was unpacked:"
(cd "$out/out" && find . -type f -exec ls -l {} + | sed 's/^/   /')
if diff -r demo/sample "$out/out" >/dev/null; then
  echo "== The unpacked tree equals demo/sample."
else
  echo "== The unpacked tree differs from demo/sample!" >&2
  exit 1
fi

if [ -n "${DISPLAY:-}" ] && command -v wine >/dev/null; then
  echo "== Starting the Windows program under Wine ($out/beispiel.exe)"
  WINEPREFIX="$PWD/build/wineprefix-demo" WINEARCH=win32 WINEDEBUG=-all wine "$out/beispiel.exe" || true
else
  echo "== No display: the Windows program is not started (run 'wine $out/beispiel.exe' on a desktop)."
fi
