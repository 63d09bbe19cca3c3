#!/usr/bin/env bash
# Installs the dependencies, builds everything, runs the fuzz targets for about a minute
# (tools/fuzz.sh, a clang build of its own) and then every test, so that the test runner's
# summary is the last thing printed.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/tools/setup.sh"
BUILD_DIR="$build" "$root/tools/build.sh"
BUILD_DIR="$build" "$root/tools/fuzz.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
