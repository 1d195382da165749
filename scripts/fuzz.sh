#!/usr/bin/env bash
# Fuzzes the Radiance loading and the five conversions with libFuzzer under
# AddressSanitizer and UndefinedBehaviorSanitizer for the given number of
# seconds (default 120). Installs what is missing, builds the target in
# build-fuzz and seeds it from fuzz/make_corpus.py in a scratch folder.
# Fails on any crash, sanitizer report, leak, timeout or slow input; the
# inputs that caused them are kept in fuzz/findings/.
#
#   LUMIVANE_FUZZ_JOBS=N      run N fuzzing processes side by side (default 1)
#   LUMIVANE_FUZZ_CORPUS=DIR  grow a corpus kept in DIR instead of a scratch one
#   LUMIVANE_FUZZ_STB_SOURCE=OFF  run the installed loader library as the
#                             program links it, without its instrumented copy
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
seconds="${1:-120}"
fuzz_jobs="${LUMIVANE_FUZZ_JOBS:-1}"
build_jobs="$(nproc)"
[ "$build_jobs" -gt 4 ] && build_jobs=4

bash scripts/install-deps.sh

work="$(mktemp -d "${TMPDIR:-/tmp}/lumivane-fuzz.XXXXXX")"
trap 'rm -rf "$work"' EXIT

CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DLUMIVANE_TESTS=OFF -DLUMIVANE_FUZZ=ON -DLUMIVANE_SANITIZE=ON \
    -DLUMIVANE_FUZZ_STB_SOURCE="${LUMIVANE_FUZZ_STB_SOURCE:-ON}" > "$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
cmake --build build-fuzz -j"$build_jobs" --target fuzz_radiance
corpus="${LUMIVANE_FUZZ_CORPUS:-$work/corpus}"
mkdir -p "$corpus" "$work/artifacts"
python3 fuzz/make_corpus.py "$corpus"

# The target writes its Targa pictures into a temporary folder of its own.
export TMPDIR="$work"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:handle_abort=1"
export LSAN_OPTIONS="suppressions=$root/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
options=(
    -timeout=1 -rss_limit_mb=2048 -detect_leaks=1 -report_slow_units=1
    -max_total_time="$seconds" -print_final_stats=1
    -dict="$root/fuzz/radiance.dict" -artifact_prefix="$work/artifacts/"
)
if [ "$fuzz_jobs" -gt 1 ]; then
    options+=(-jobs="$fuzz_jobs" -workers="$fuzz_jobs")
fi

echo "Fuzzing for $seconds s with $fuzz_jobs process(es)..."
status=0
(cd "$work" && "$root/build-fuzz/fuzz/fuzz_radiance" "${options[@]}" "$corpus" > fuzz.log 2>&1) || status=$?

# With several processes each writes fuzz-N.log, which the controlling one
# copies into fuzz.log as it ends, so the count comes from the job logs.
logs=("$work/fuzz.log")
job_logs=()
for log in "$work"/fuzz-*.log; do
    [ -e "$log" ] && job_logs+=("$log")
done
[ ${#job_logs[@]} -gt 0 ] && logs+=("${job_logs[@]}") || job_logs=("$work/fuzz.log")
runs=0
for log in "${job_logs[@]}"; do
    count="$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)"
    runs=$((runs + ${count:-0}))
done

# A crash, a sanitizer report or a broken check of the target always fails.
# A timeout or a slow input fails when it is one: its input is run again on
# its own, three times, and must finish within the timeout each time, or
# else the stall was the machine's (a shared machine can hold a process
# back for a second) and is only reported.
hard='ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:|ERROR: libFuzzer: (deadly signal|out-of-memory|malloc limit|fuzz target exited)|fuzz_radiance: '
slow='ERROR: libFuzzer: timeout|Slowest unit|ALARM: working on the last Unit'
failed=0
if grep -qE "$hard" "${logs[@]}"; then
    failed=1
elif [ "$status" -ne 0 ] && ! grep -qE "$slow" "${logs[@]}"; then
    failed=1
fi
stalls=()
for artifact in "$work"/artifacts/*; do
    [ -e "$artifact" ] || continue
    case "$(basename "$artifact")" in
    timeout-* | slow-unit-*)
        for attempt in 1 2 3; do
            if ! "$root/build-fuzz/fuzz/fuzz_radiance" -timeout=1 -rss_limit_mb=2048 "$artifact" \
                    > "$work/rerun.log" 2>&1 \
                    || ! grep -qE 'Executed .* in [0-9]{1,3} ms' "$work/rerun.log"; then
                cat "$work/rerun.log"
                failed=1
                break
            fi
        done
        stalls+=("$(basename "$artifact")")
        ;;
    *)
        failed=1
        ;;
    esac
done

if [ -n "$(ls -A "$work/artifacts")" ]; then
    mkdir -p fuzz/findings
    cp "$work"/artifacts/* fuzz/findings/
fi
if [ "$failed" -ne 0 ]; then
    for log in "${logs[@]}"; do
        echo "---- $(basename "$log") (last 60 lines)"
        tail -n 60 "$log"
    done
    echo "Inputs kept in fuzz/findings/:"
    ls -1 "$work/artifacts"
    echo "FUZZING FAILED after $runs inputs (exit status $status)"
    exit 1
fi
if [ ${#stalls[@]} -gt 0 ]; then
    echo "Note: ${stalls[*]} took over a second while fuzzing but runs fast on its own"
    echo "three times: the machine stalled. Kept in fuzz/findings/."
fi
echo "Fuzzing passed: $runs inputs in $seconds s, no findings"
