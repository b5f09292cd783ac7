#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs every test.
# Usage: scripts/test.sh [extra CMake arguments]
# Run it as an ordinary account, as users do: only the packages need root, through sudo.
# Warnings in our own code are errors (DROVO_WERROR, on by default; a local build may turn it off).
# Environment: DROVO_BUILD_DIR (default build/test), DROVO_JOBS (default: every processor).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/install-deps.sh"
. "$root/scripts/user-environment.sh"

build="${DROVO_BUILD_DIR:-$root/build/test}"
jobs="${DROVO_JOBS:-$(nproc)}"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDROVO_SANITIZE=ON -DDROVO_WERROR=ON "$@"
cmake --build "$build" --parallel "$jobs"
# Folders a killed or crashed test could not remove would pile up run after run, and the reports
# of an earlier run would be taken for this one's.
rm -rf "$build/test-tmp" "$build/test-results" "$build/test-results-rerun" && mkdir -p "$build/test-tmp"
cd "$build"
echo "The tests run as $(id -un) (uid $(id -u))"
drovo_unset_machine_variables
status=0
ctest --output-on-failure --parallel "$jobs" --timeout 300 || status=$?
# Every test writes its report under test-results; the cases it skipped are named with the reason.
skipped="$("$root/scripts/skipped-cases.py" list "$build")" || status=1
if [ -n "$skipped" ]; then
    echo "Cases skipped for $(id -un), with the reason:"
    echo "$skipped" | sed 's/^/  /'
fi
exit "$status"
