#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every test.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/tools/setup.sh"
BUILD_DIR="$build" "$root/tools/build.sh"
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900
