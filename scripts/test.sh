#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh), then builds with warnings as
# errors and runs every test; cross-builds the 32-bit and 64-bit Windows
# libraries and tests them under Wine; builds what ships twice, from two
# copies of the sources under other paths, and compares the bytes; tests the
# 64-bit ARM build under qemu-user; builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer (leaks included) and runs
# every test again, then with ThreadSanitizer; then runs each fuzz target for
# a while (FUZZ_SECONDS, 20 by default). Each stage has its build folder;
# one that exists keeps its generator. JOBS sets the jobs of the builds and
# of ctest (the number of processors by default).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/build_folder.sh

run_suite() {
  local dir=$1
  shift
  configure "$dir" -DENCRYPTION_WERROR=ON -DENCRYPTION_BUILD_TESTS=ON "$@"
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" -j "$jobs" --output-on-failure
}

echo "== tests =="
run_suite build
echo "== the 32-bit and 64-bit Windows libraries, under Wine =="
scripts/windows.sh
echo "== reproducible builds: the shipped files built twice, under other paths =="
tests/check_reproducible.sh
echo "== the 64-bit ARM build, under qemu-user =="
scripts/arm.sh
echo "== tests under AddressSanitizer and UndefinedBehaviorSanitizer =="
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_suite build-asan -DCMAKE_BUILD_TYPE=Debug -DENCRYPTION_SANITIZE=address,undefined
echo "== tests under ThreadSanitizer =="
TSAN_OPTIONS=halt_on_error=1 run_suite build-tsan -DENCRYPTION_SANITIZE=thread
echo "== benchmark, once briefly, so that it keeps working =="
build/encryption_bench --benchmark_min_time=0.002 | tail -n 16
scripts/bench_folders.sh --quick build
echo "== fuzzing =="
scripts/fuzz.sh "${FUZZ_SECONDS:-20}"
