#!/usr/bin/env bash
# Installs the dependencies, builds the installer, packs a sample installer from a small
# generated product tree and runs it: an unattended install into a test root under build/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/tools/setup.sh"
BUILD_DIR="$build" "$root/tools/build.sh"
"$build/ombrix-installer" "$@"
