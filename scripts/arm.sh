#!/usr/bin/env bash
# Cross-builds the library, the encryption command and the cipher's tests for
# 64-bit ARM Linux, checks the library's exports, runs the cipher's tests on
# every path under qemu-user, on two emulated processors (every model qemu
# has offers the AES instructions: the choice of the table path without
# them is tested by masking the features), and compares what each path
# seals with the x86-64 build, whose seal_samples it builds in build/ first
# (scripts/setup.sh installs the cross compiler and qemu-user).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build_folder.sh
native_tools seal_samples

configure build-arm -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux.cmake \
  -DCMAKE_BUILD_TYPE=Release -DENCRYPTION_WERROR=ON
cmake --build build-arm -j "$jobs"

log=build-arm/ctest.log
ctest --test-dir build-arm --output-on-failure -V >"$log" 2>&1 || { cat "$log"; exit 1; }
grep -E "CAVP|processor|exports:|tests passed" "$log"

sysroot=/usr/aarch64-linux-gnu
key=000102030405060708090a0b0c0d0e0f
ENCRYPTION_KEY=$key build/seal_samples >build-arm/samples-x86-64.txt
for cpu in max cortex-a53; do
  echo "-- emulated processor: $cpu"
  QEMU_CPU=$cpu qemu-aarch64 -L "$sysroot" build-arm/tests/cipher_tests --gtest_brief=1 |
    grep -E "processor|PASSED|FAILED"
  QEMU_CPU=$cpu ENCRYPTION_KEY=$key qemu-aarch64 -L "$sysroot" build-arm/seal_samples \
    >build-arm/samples.txt
  tests/compare_samples.sh build-arm/samples-x86-64.txt build-arm/samples.txt "64-bit ARM ($cpu)"
  # Every model qemu emulates has the AES instructions: the hardware path
  # must have been built, found and run.
  grep -q '^armv8-aes ' build-arm/samples.txt ||
    { echo "64-bit ARM ($cpu): the armv8-aes path did not run"; exit 1; }
done
