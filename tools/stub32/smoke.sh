#!/usr/bin/env bash
# One round trip per stub-build runner: a file packed by our writers (lh5; RAR 2.0 with
# multimedia allowed; RAR 1.5) and unpacked by build/stub32/lhasfx and rarsfx must come back byte-exact.
# Before them the CRCs and the multimedia predictor of the stubs' code on every path the processor
# allows (build/stub32/crc_test, rar20_predictor_test).
set -euo pipefail
cd "$(dirname "$0")/../.."
host=build/host
stub32=build/stub32
"$stub32/crc_test" --gtest_brief=1
"$stub32/rar20_predictor_test" --gtest_brief=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/sample.bin" <<'PY'
import math, random, sys
r = random.Random(13)
words = [bytes(r.choice(b"etaoinshrdlu") for _ in range(r.randint(2, 9))) for _ in range(400)]
text = b" ".join(r.choice(words) for _ in range(60000))
tone = bytes(128 + int(60 * math.sin(i * 0.05)) + r.randint(-2, 2) for i in range(200000))
open(sys.argv[1], "wb").write(text + tone + r.randbytes(30000))
PY
head -c 512 /dev/zero >"$work/stub.bin"
printf '\x8d\xc5\x25\x4f' >"$work/rarstub"
(cd "$work" && "$OLDPWD/$host/lhapack" lha.exe --stub stub.bin --method lh5 sample.bin >/dev/null)
"$host/rarpack" --version 20 --method 3 --multimedia auto --stub "$work/rarstub" "$work/rar.exe" \
  "$work/sample.bin" >/dev/null
"$host/rarpack" --version 15 --method 3 --stub "$work/rarstub" "$work/rar15.exe" "$work/sample.bin" >/dev/null
for runner in lhasfx:lha rarsfx:rar rarsfx:rar15; do
  "$stub32/${runner%%:*}" "$work/${runner#*:}.exe" "$work/out_${runner#*:}" >/dev/null
  cmp "$work/sample.bin" "$work/out_${runner#*:}/sample.bin"
done
echo "stub build: lhasfx and rarsfx round trips byte-exact"
