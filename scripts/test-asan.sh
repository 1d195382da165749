#!/usr/bin/env bash
# Builds the whole test suite with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-asan and runs it. Installs what is
# missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
jobs="$(nproc)"
[ "$jobs" -gt 4 ] && jobs=4

bash scripts/install-deps.sh

cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMIVANE_TESTS=ON -DLUMIVANE_SANITIZE=ON
cmake --build build-asan -j"$jobs"

# Some tests ask for pictures that cannot be allocated and expect malloc to
# say so, as it does outside the sanitizer. Leaks are reported, except those
# of the system libraries listed in tests/lsan.supp.
export ASAN_OPTIONS="allocator_may_return_null=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
(cd build-asan && ctest --output-on-failure -j"$jobs")
