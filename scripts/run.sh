#!/usr/bin/env bash
# Builds the library and runs the demo: a buffer sealed and opened again under
# a key made for the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j "$(nproc)"
./build/seal_buffer_demo
