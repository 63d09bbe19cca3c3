#!/usr/bin/env bash
# Installs the dependencies, builds the installer, packs a sample installer from a small
# generated product tree and runs it: an unattended install into a test root under build/.
# Extra arguments are passed on to the installer, e.g. tools/run.sh --mock
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/tools/setup.sh"
BUILD_DIR="$build" "$root/tools/build.sh"
cmake --build "$build" --target sample-installer
mkdir -p "$build/test-root"
exec "$build/sample/ombrix-installer-sample" --auto --dest-root "$build/test-root" "$@"
