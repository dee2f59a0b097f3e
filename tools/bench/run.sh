#!/usr/bin/env bash
# Runs every benchmark script of this folder in turn; they print their own tables.
set -euo pipefail
cd "$(dirname "$0")/../.."
for script in tools/bench/bench_*.sh; do
  [ -e "$script" ] || continue
  bash "$script"
done
