#!/usr/bin/env bash
# Installs the dependencies, builds the installer, packs a sample installer from a small
# generated product tree and opens its wizard, which installs into a test root under build/
# (build/test-root) rather than the home folder.
# Extra arguments are passed on to the installer, e.g. tools/run.sh --mock
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${BUILD_DIR:-$root/build}"
"$root/tools/setup.sh"
BUILD_DIR="$build" "$root/tools/build.sh"
cmake --build "$build" --target sample-installer
mkdir -p "$build/test-root"
installer=("$build/sample/ombrix-installer-sample" --dest-root "$build/test-root" "$@")

# The unattended install and the page images need no display; only the wizard does.
needs_display=yes
for argument in "$@"; do
    case "$argument" in --auto|--shots) needs_display=no ;; esac
done

if [ "$needs_display" = yes ] && [ -z "${DISPLAY:-}" ]; then
    echo "No display (DISPLAY is not set): running the wizard in a virtual X server (xvfb-run -a)," >&2
    echo "where it cannot be seen; end it with Ctrl+C." >&2
    exec xvfb-run -a "${installer[@]}"
fi

exec "${installer[@]}"
