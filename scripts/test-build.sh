# Sourced by the test commands (test.sh, test-one-core.sh): installs the missing packages, then
# configures and builds the test build in $build and empties the folders of an earlier run.
# Warnings in our own code are errors (DROVO_WERROR, on by default; a local build may turn it off).
# Environment: DROVO_BUILD_DIR (default build/test), DROVO_JOBS (default: every processor).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/user-environment.sh"
build="${DROVO_BUILD_DIR:-$root/build/test}"
jobs="${DROVO_JOBS:-$(nproc)}"

# Usage: drovo_build_tests [extra CMake arguments]
drovo_build_tests() {
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDROVO_SANITIZE=ON -DDROVO_WERROR=ON "$@"
    cmake --build "$build" --parallel "$jobs"
    # Folders a killed or crashed test could not remove would pile up run after run, and the
    # reports of an earlier run would be taken for this one's.
    rm -rf "$build/test-tmp" "$build/test-results" "$build/test-results-rerun" && mkdir -p "$build/test-tmp"
}
