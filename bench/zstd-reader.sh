#!/usr/bin/env bash
# Compares the stream reader with the zstd tool on a stream of about 300 MB: builds the
# benchmark into build/ (or $BUILD_DIR), makes the stream there once (bench/stream.zst,
# kept for later runs; delete it to make it again) and prints each round and the median
# ratio of the reader's time to zstd's. ROUNDS (at least 3, default 5) sets the rounds.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo > "$build.configure.log" 2>&1 \
        || { cat "$build.configure.log"; exit 1; }
fi
cmake --build "$build" --target zstd-reader-bench --parallel "$(nproc)"
mkdir -p "$build/bench"
"$build/zstd-reader-bench" "$build/bench/stream.zst" "${ROUNDS:-5}"
