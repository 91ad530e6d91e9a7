#!/usr/bin/env bash
# Builds what ships twice, from two copies of the source tree under different
# paths into build folders of different names, and compares each artifact
# byte for byte: the same sources must give the same files, wherever they
# are built.
#
#   check_reproducible.sh [linux] [windows]   (both by default)
#
# linux: libEncryption.so (the file its links name), the command of the build
# tree and the one installed, the manual, and the .deb (cpack). windows: for
# 32-bit and 64-bit Windows (MinGW-w64), Encryption.dll, its two import
# libraries, the programs built beside it, and the ZIP (cpack). Only the
# shipped targets are built, not the tests. JOBS sets the build's jobs.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
# shellcheck source=scripts/build_folder.sh
. scripts/build_folder.sh
source=$PWD
stages=("$@")
[ ${#stages[@]} -gt 0 ] || stages=(linux windows)

work=$(mktemp -d)
# KEEP=1 keeps both builds, to look into what differs.
if [ "${KEEP:-0}" = 1 ]; then
  echo "both builds are kept under $work"
else
  trap 'rm -rf "$work"' EXIT
fi
# Two source paths of different lengths and names, each holding the tree as
# it is now (tracked and new files, not the build folders).
first=$work/a/src
second=$work/other-place/source-tree
for copy in "$first" "$second"; do
  mkdir -p "$copy"
  git -C "$source" ls-files -z --cached --others --exclude-standard |
    tar -C "$source" --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$copy" -xf -
done

differed=()
# same LABEL FILE_A FILE_B: compares the two builds' FILE.
same() {
  local label=$1 a=$2 b=$3
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    echo "$label: not built ($a, $b)"
    differed+=("$label")
  elif cmp -s "$a" "$b"; then
    echo "same: $label"
  else
    echo "DIFFERS: $label"
    differed+=("$label")
  fi
}

# build SOURCE FOLDER [--target TARGET...] [CMAKE_ARGS...]: configures FOLDER
# from SOURCE without the tests with CMAKE_ARGS, builds TARGET... (all that
# is left without the tests, if none), and packages it into FOLDER/packages.
build() {
  local src=$1 dir=$2 targets=()
  shift 2
  if [ "${1:-}" = --target ]; then
    shift
    while [ $# -gt 0 ] && [[ $1 != -* ]]; do targets+=("$1"); shift; done
  fi
  (cd "$src" && configure "$dir" -DENCRYPTION_BUILD_TESTS=OFF "$@")
  cmake --build "$dir" -j "$jobs" ${targets[@]+--target "${targets[@]}"} >"$dir/build.log" 2>&1 ||
    { cat "$dir/build.log"; exit 1; }
  (cd "$dir" && cpack -B "$dir/packages" >"$dir/cpack.log" 2>&1) || { cat "$dir/cpack.log"; exit 1; }
}

linux() {
  local a=$first/build b=$second/out-linux
  build "$first" "$a" --target Encryption encryption_cli encryption_cli_installed encryption_manual
  build "$second" "$b" --target Encryption encryption_cli encryption_cli_installed encryption_manual
  local library
  library=$(basename "$(readlink -f "$a/libEncryption.so")")
  same "linux: $library" "$a/$library" "$b/$library"
  same "linux: encryption" "$a/encryption" "$b/encryption"
  same "linux: to-install/encryption" "$a/to-install/encryption" "$b/to-install/encryption"
  same "linux: encryption.1.gz" "$a/encryption.1.gz" "$b/encryption.1.gz"
  local deb
  deb=$(cd "$a/packages" && ls encryption_*.deb)
  same "linux: $deb" "$a/packages/$deb" "$b/packages/$deb"
}

windows() {
  local toolchain system
  for toolchain in mingw-i686:win32 mingw-x86_64:win64; do
    system=${toolchain#*:} toolchain=cmake/${toolchain%:*}.cmake
    local a=$first/build-windows-$system b=$second/out-$system
    build "$first" "$a" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DENCRYPTION_WERROR=ON
    build "$second" "$b" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DENCRYPTION_WERROR=ON
    local file
    for file in Encryption.dll libEncryption.dll.a Encryption.lib dll_test.exe export_timing.exe; do
      same "$system: $file" "$a/$file" "$b/$file"
    done
    local zip
    zip=$(cd "$a/packages" && ls encryption-*.zip)
    same "$system: $zip" "$a/packages/$zip" "$b/packages/$zip"
  done
}

started=$SECONDS
for stage in "${stages[@]}"; do
  case $stage in
    linux | windows) "$stage" ;;
    *) echo "usage: $0 [linux] [windows]" >&2; exit 2 ;;
  esac
done
echo "built twice and compared in $((SECONDS - started)) s"
if [ ${#differed[@]} -gt 0 ]; then
  echo "not reproducible: ${#differed[@]} artifacts differ between the two builds"
  exit 1
fi
echo "reproducible: every artifact the same in both builds"
