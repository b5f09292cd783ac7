#!/usr/bin/env bash
# The test command: installs what is missing, configures, builds and runs every test.
# Usage: scripts/test.sh [extra CMake arguments]
# Run it as an ordinary account, as users do: only the packages need root, through sudo.
# Environment: as scripts/test-build.sh says (DROVO_BUILD_DIR, DROVO_JOBS).
set -euo pipefail
. "$(dirname "$0")/test-build.sh"
drovo_build_tests "$@"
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
