#!/usr/bin/env bash
# Builds everything and runs the benchmark: the exports, each CBC path and
# the file exports beside OpenSSL, libgcrypt and nettle, then the ratios.
# Extra arguments go to the benchmark (e.g. --benchmark_filter=Decrypt).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
exec build/encryption_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_color=false "$@"
