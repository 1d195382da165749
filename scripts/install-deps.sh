#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing Lumivane needs,
# only those that are missing. Run as root (or with sudo available).
set -euo pipefail

packages=(
    cmake make g++ pkg-config
    qtbase5-dev libstb-dev libacl1-dev libattr1-dev
    xvfb xauth libx11-dev libxtst-dev fonts-dejavu-core fonts-liberation
    clang libclang-rt-14-dev python3
    binutils-mingw-w64-x86-64
)
if [ "${1:-}" = "--bench" ]; then
    packages+=(libbenchmark-dev)
fi

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update
$sudo apt-get install -y --no-install-recommends "${missing[@]}"
