#!/usr/bin/env bash
# Builds everything and runs the benchmarks:
# - the buffer exports as callers load them, the x86-64 library through
#   dlopen and Encryption.dll through LoadLibrary under Wine, in one run,
#   printed as a table with the DLL's ratio;
# - the exports, each CBC path and the file exports beside OpenSSL,
#   libgcrypt and nettle, then the ratios (Google Benchmark). Extra arguments
#   go to it (e.g. --benchmark_filter=Decrypt);
# - the encryption command on folders of many files beside cp -r, and its
#   peak memory (scripts/bench_folders.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/build_folder.sh
configure build
cmake --build build -j "$jobs"
configure build-windows --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release
cmake --build build-windows -j "$jobs" --target Encryption export_timing

export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all
export ENCRYPTION_KEY=000102030405060708090a0b0c0d0e0f
unset ENCRYPTION_KEY_FILE
linux=$(build/export_timing build/libEncryption.so)
windows=$(cd build-windows && wine export_timing.exe Encryption.dll | tr -d '\r')
echo "The buffer exports, MB/s of data (best of 7 passes of 20 ms), on $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'):"
echo
echo "| export | bytes | libEncryption.so (x86-64) | Encryption.dll (i686, Wine) | DLL / .so |"
echo "|---|---:|---:|---:|---:|"
join -j1 <(awk '{ print $1 "-" $2, $3 }' <<<"$linux" | sort) \
  <(awk '{ print $1 "-" $2, $3 }' <<<"$windows" | sort) |
  sort -t- -k1,1r -k2,2n | awk '{ split($1, k, "-"); printf "| %s | %d | %d | %d | %.2f |\n", k[1], k[2], $2, $3, $3 / $2 }'
echo

build/encryption_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_color=false "$@"
echo
scripts/bench_folders.sh build
