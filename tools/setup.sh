#!/usr/bin/env bash
# Installs what the installer's build, tests and tools need from Debian's packages.
# Runs as root (or through sudo); does nothing when everything is already there.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    juce-modules-source libzstd-dev libfreetype-dev libpng-dev libjpeg-dev
    libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev
    libgtest-dev
    zstd xvfb xdotool x11-utils imagemagick time
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
