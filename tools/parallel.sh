# Sourced by the build and test scripts: build and test with as many jobs as
# this machine has cores for this process (nproc honours taskset), unless the
# caller chose a number. A fixed count oversubscribes a two-core machine into
# timeouts and leaves a big one idle.
ORVIK_CORES=$(nproc)
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$ORVIK_CORES}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$ORVIK_CORES}
