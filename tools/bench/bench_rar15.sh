#!/usr/bin/env bash
# Format 1.5 decoding speed: build/host/rarsfx --verify on a 1.5 archive of each corpus file,
# side by side with gzip -d of the same file.
# Goal: rarsfx takes at most twice as long as gzip -d.
source "$(dirname "$0")/rar_bench_lib.sh"

bench_files "rar15" "--version 15 --method 3" "$CORPUS"/*
