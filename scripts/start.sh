#!/usr/bin/env bash
# Installs what is missing, builds Lumivane and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=OFF
cmake --build build -j"$(nproc)"
exec ./build/src/lumivane "$@"
