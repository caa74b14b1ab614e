#!/usr/bin/env bash
# Installs every Debian package the build and the tests need. Safe to run again: it installs only
# what is missing.
set -euo pipefail
packages=(
    cmake ninja-build g++ pkg-config
    qt6-base-dev qt6-base-dev-tools libgl-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    qt6-svg-dev libqt6svg6 qt6-qpa-plugins breeze-icon-theme fonts-dejavu-core
    clang-format-14 clang-format
    xvfb xauth xdotool libx11-dev
    ccache
)
# The clang build (CVN_PRESET=clang) needs its compiler; the gcc build does not pay for it.
if [ "${CVN_PRESET:-}" = "clang" ]; then
    packages+=(clang-14)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    sudo_cmd=()
    [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
    "${sudo_cmd[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
