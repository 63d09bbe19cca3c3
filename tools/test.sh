#!/usr/bin/env bash
# Installs the dependencies, builds everything, runs every test and then the fuzz targets
# for about a minute (tools/fuzz.sh, a clang build of its own).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/tools/setup.sh"
BUILD_DIR="$build" "$root/tools/build.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
BUILD_DIR="$build" "$root/tools/fuzz.sh"
