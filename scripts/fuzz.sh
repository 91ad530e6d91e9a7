#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs each for a while (seconds: $1, 20 by
# default) from the seed corpus in fuzz/corpus. A crash, a sanitizer report or
# a failed check stops the run with a non-zero status; the input that caused
# it is left in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build_folder.sh
seconds=${1:-20}

CXX=clang++ configure build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DENCRYPTION_WERROR=ON -DENCRYPTION_FUZZ=ON -DENCRYPTION_SANITIZE=address,undefined \
  -DENCRYPTION_BUILD_TESTS=OFF
cmake --build build-fuzz -j "$jobs"

# The seeds are sealed under this key (FIPS-197's example key).
export ENCRYPTION_KEY=2b7e151628aed2a6abf7158809cf4f3c
unset ENCRYPTION_KEY_FILE
for target in decrypt decrypt_file round_trip; do
  # New inputs go to the first folder; the seeds in the tree stay as they are.
  corpus=build-fuzz/corpus-$target
  mkdir -p "$corpus"
  echo "== fuzz_$target for ${seconds}s =="
  log=build-fuzz/fuzz_$target.log
  if ! build-fuzz/fuzz_$target -max_total_time="$seconds" -max_len=12000 -timeout=10 \
    -artifact_prefix=build-fuzz/crash-$target- "$corpus" "fuzz/corpus/$target" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz_$target failed; the input is in build-fuzz/crash-$target-*"
    exit 1
  fi
  grep -E '^Done' "$log"
done
