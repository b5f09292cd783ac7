#!/usr/bin/env bash
# The tests on a loaded machine of one core: builds as scripts/test.sh does, then runs every test
# one after the other pinned to processor 0, with a loop that keeps that processor busy beside
# them. A test that waits on another thread or process by time, not by its state, fails here.
# Usage: scripts/test-one-core.sh [extra CMake arguments]
# Environment: as scripts/test-build.sh says; DROVO_ONE_CORE_TIMEOUT, the seconds one test may
# take (default 1800).
set -euo pipefail
. "$(dirname "$0")/test-build.sh"
drovo_build_tests "$@"
cd "$build"
echo "The tests run as $(id -un) (uid $(id -u)), pinned to processor 0 beside a busy loop"
drovo_unset_machine_variables
taskset -c 0 sh -c 'while :; do :; done' &
busy=$!
trap 'kill "$busy"' EXIT
start=$SECONDS
status=0
taskset -c 0 ctest --output-on-failure --parallel 1 --timeout "${DROVO_ONE_CORE_TIMEOUT:-1800}" || status=$?
echo "The tests took $((SECONDS - start)) s on one core"
exit "$status"
