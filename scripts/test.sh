#!/usr/bin/env bash
# Installs what is missing, checks that the README's start command starts
# the program, builds Lumivane with its tests and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="$(nproc)"

# First what a new user does on the fresh clone, before anything is built
# here: the README's start command, under Xvfb.
bash scripts/check-start.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=ON
cmake --build build -j"$jobs"
(cd build && ctest --output-on-failure -j"$jobs" | tee "$PWD/ctest.log")

# The same suite under AddressSanitizer and UndefinedBehaviorSanitizer, then
# two minutes of fuzzing the Radiance loading and the five conversions.
bash scripts/test-asan.sh
bash scripts/fuzz.sh 120

# The suite's own summary, last, so that it is not lost above the fuzzing log.
grep -E '^[0-9]+% tests passed' build/ctest.log
