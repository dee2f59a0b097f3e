#!/usr/bin/env bash
# Format 1.5 decoding speed: one archive per corpus file (tools/bench/rar_bench_lib.sh).
# Goal: rarsfx takes at most 0.65x the time of gzip -d.
source "$(dirname "$0")/rar_bench_lib.sh"

bench_files "RAR 1.5" "--version 15 --method 3" "$CORPUS"/*
