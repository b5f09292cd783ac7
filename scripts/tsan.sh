#!/usr/bin/env bash
# The whole suite under ThreadSanitizer: configures its own build folder, builds, runs every test
# executable once (one process each) and fails on a failing test or on any ThreadSanitizer
# report, data race and lock-order inversion alike.
# Usage: scripts/tsan.sh [extra CMake arguments]
# Environment: DROVO_TSAN_BUILD_DIR (default build/tsan), DROVO_JOBS (default 4).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${DROVO_TSAN_BUILD_DIR:-$root/build/tsan}"
jobs="${DROVO_JOBS:-4}"
. "$root/scripts/user-environment.sh"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDROVO_SANITIZE=OFF -DDROVO_TSAN=ON "$@"
cmake --build "$build" --parallel "$jobs"

reports="$build/tsan-reports"
rm -rf "$reports"
rm -rf "$build/test-tmp"
mkdir -p "$reports" "$build/test-tmp"
# Every report goes to a file of its own process (death tests and the library tests start
# children); the run goes on after a report so that one run shows them all.
export TSAN_OPTIONS="halt_on_error=0 second_deadlock_stack=1 log_path=$reports/tsan ${TSAN_OPTIONS:-}"
export DROVO_TEST_TMPDIR="$build/test-tmp"
echo "The tests run as $(id -un) (uid $(id -u))"
drovo_unset_machine_variables

failed=()
while IFS= read -r executable; do
    name="$(basename "$executable")"
    echo "==> $name"
    if ! "$executable" --gtest_brief=1 >"$reports/$name.log" 2>&1; then
        failed+=("$name")
        tail -n 40 "$reports/$name.log"
    fi
done < <(find "$build/tests" -maxdepth 1 -type f -perm -u+x -name '*_tests' | sort)

status=0
if [ "${#failed[@]}" -ne 0 ]; then
    echo "Failing test executables: ${failed[*]}"
    status=1
fi
shopt -s nullglob
report_files=("$reports"/tsan.*)
if [ "${#report_files[@]}" -ne 0 ]; then
    echo "ThreadSanitizer reports (${#report_files[@]} processes):"
    grep -h "^WARNING: ThreadSanitizer" "${report_files[@]}" | sort | uniq -c
    echo "Full reports: $reports"
    status=1
fi
if [ "$status" -eq 0 ]; then
    echo "ThreadSanitizer: no reports; every test executable passed."
fi
exit "$status"
