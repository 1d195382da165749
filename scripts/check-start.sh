#!/usr/bin/env bash
# Runs the start command that README.md gives, as a new user runs it, on an X
# server of its own (Xvfb): waits for the window titled "Lumivane", closes it
# and fails unless the command then ends with exit code 0. On a fresh clone
# this is a new user's first start, install and build included. The tool
# that watches the window is built outside the tree, in a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# The command is the code block under the README's "Start it" heading.
command="$(awk '/^## /{inside = ($0 == "## Start it")}
                inside && /^```/{block = !block; next}
                inside && block' README.md)"
if [ -z "$command" ] || [ "$(printf '%s\n' "$command" | wc -l)" -ne 1 ]; then
    echo "README.md: expected one command in the code block under \"## Start it\", found:"
    printf '%s\n' "$command"
    exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/lumivane-start.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cmake -S . -B "$work/build" -DCMAKE_BUILD_TYPE=Release -DLUMIVANE_TESTS=ON > "$work/configure.log" \
    || { cat "$work/configure.log"; exit 1; }
cmake --build "$work/build" -j"$(nproc)" --target startcommand > "$work/build.log" \
    || { cat "$work/build.log"; exit 1; }

echo "Running the README's start command: $command"
xvfb-run -a -s "-screen 0 1024x768x24" "$work/build/tests/startcommand" bash -c "$command"
