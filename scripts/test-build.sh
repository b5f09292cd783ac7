# Sourced by the test commands (test.sh, test-one-core.sh): installs the missing packages, then
# configures and builds the test build in $build and empties the folders of an earlier run.
# The fork sweeps through the driver's first uses are also built in a Release build, the build users
# run, in $build/release-sweeps (that executable and what it needs alone), and the test build runs
# them from there as a test of its own: a child forked inside a library's lazy first use hangs at the
# speed of that build, which the sanitizers' slower start hides.
# Warnings in our own code are errors (DROVO_WERROR, on by default; a local build may turn it off).
# Environment: DROVO_BUILD_DIR (default build/test), DROVO_JOBS (default: every processor).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
. "$root/scripts/user-environment.sh"
build="${DROVO_BUILD_DIR:-$root/build/test}"
release_sweeps="$build/release-sweeps"
jobs="${DROVO_JOBS:-$(nproc)}"

# Usage: drovo_build_tests [extra CMake arguments, for the test build]
drovo_build_tests() {
    "$root/scripts/install-deps.sh"
    cmake -S "$root" -B "$release_sweeps" -G Ninja -DCMAKE_BUILD_TYPE=Release -DDROVO_WERROR=ON
    cmake --build "$release_sweeps" --parallel "$jobs" --target kevra_fork_sweep_tests
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDROVO_SANITIZE=ON -DDROVO_WERROR=ON \
        -DDROVO_RELEASE_FORK_SWEEPS="$release_sweeps" "$@"
    cmake --build "$build" --parallel "$jobs"
    # Folders a killed or crashed test could not remove would pile up run after run, and the
    # reports of an earlier run would be taken for this one's.
    rm -rf "$build/test-tmp" "$build/test-results" "$build/test-results-rerun" && mkdir -p "$build/test-tmp"
}
