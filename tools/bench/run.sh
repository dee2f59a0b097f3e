#!/usr/bin/env bash
# Runs every benchmark script of this folder in turn; each prints its own table, and at the end
# the rows of all of them come again as one table in the README's form.
set -euo pipefail
cd "$(dirname "$0")/../.."
summary=$(mktemp)
trap 'rm -f "$summary" "$summary.notes"' EXIT
export BENCH_SUMMARY=$summary
for script in tools/bench/bench_*.sh; do
  [ -e "$script" ] || continue
  bash "$script"
done
echo
echo "Summary (ratio = our time / the other's; stub build = the core compiled as in the stubs):"
echo
echo "| method | MB/s of output | vs \`libdeflate-gunzip\` | vs \`gzip -d\` | stub build vs runner | peak RSS |"
echo "|---|---|---|---|---|---|"
cat "$summary"
[ -f "$summary.notes" ] && { echo; cat "$summary.notes"; }
exit 0
