#!/usr/bin/env bash
# Packages the Windows build in BUILD_DIR as its ZIP, into the folder
# PACKAGES, and tests the ZIP as a library user has it:
#
#   check_package.sh BUILD_DIR TOOLCHAIN WINE SYSTEM PLAIN SEALED
#
# The ZIP must be named encryption-VERSION-SYSTEM.zip (SYSTEM win32 or
# win64, VERSION the project's), SHA256SUMS beside it must vouch for it
# (sha256sum -c), and it must hold exactly the library's files and the
# encryption command, bin/encryption.exe beside the DLL. Unpacked
# into a fresh folder, its CMake package (find_package(Encryption 1),
# Encryption::Encryption, configured with TOOLCHAIN, and again for MSVC's ABI)
# and its pkg-config file must each build implicit_client.c against it, and each program, run under
# WINE beside the ZIP's DLL with the key in the environment, must seal PLAIN
# to SEALED (what the Linux build sealed) and open it back; the ZIP's
# command, run where it lies, must seal PLAIN to SEALED too.
set -euo pipefail
export LC_ALL=C
build=$(cd "$1" && pwd)
toolchain=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
wine=$3 system=$4 plain=$5 sealed=$6 packages=${PACKAGES:?the folder for the ZIP}
here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "$build: no project version in its cache"; exit 1; }
top=encryption-$version-$system
zip=$top.zip
cpack --config "$build/CPackConfig.cmake" -B "$packages" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
[ -f "$packages/$zip" ] || { echo "cpack made no $zip:"; ls "$packages"; exit 1; }
grep -q "^[0-9a-f]\{64\}  $zip\$" "$packages/SHA256SUMS" ||
  { echo "SHA256SUMS has no line for $zip"; exit 1; }
(cd "$packages" && sha256sum -c --strict --quiet SHA256SUMS)

# Exactly these files, under one folder named as the ZIP is.
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$packages/$zip")
expected=$(printf "$top/%s\n" LICENSE README.md bin/Encryption.dll bin/encryption.exe \
  include/encryption.h \
  lib/Encryption.lib lib/libEncryption.dll.a lib/pkgconfig/encryption.pc \
  lib/cmake/Encryption/EncryptionConfig.cmake lib/cmake/Encryption/EncryptionConfigVersion.cmake \
  lib/cmake/Encryption/EncryptionTargets.cmake lib/cmake/Encryption/EncryptionTargets-release.cmake |
  sort)
found=$(cd "$work/unpacked" && find . -mindepth 1 ! -type d | sed 's|^\./||' | sort)
diff --label expected --label "$zip" -u <(echo "$expected") <(echo "$found") ||
  { echo "$zip: not exactly the files expected"; exit 1; }
root=$work/unpacked/$top
cmp "$source/LICENSE" "$root/LICENSE"
cmp "$source/README.md" "$root/README.md"
cmp "$source/include/encryption.h" "$root/include/encryption.h"
cmp "$build/libEncryption.dll.a" "$root/lib/libEncryption.dll.a"
cmp "$build/Encryption.lib" "$root/lib/Encryption.lib"

# The consumers' sources only, copied away from the tree.
mkdir "$work/src"
cp "$here/package/CMakeLists.txt" "$here/implicit_client.c" "$here/implicit_client.cpp" "$work/src/"

# Through the CMake package: the version asked for, and the imported target
# with the ZIP's DLL as its location and MinGW's import library as what
# links it.
cmake -S "$work/src" -B "$work/cmake-build" -G Ninja --no-warn-unused-cli \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$root" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log"; exit 1; }
printf 'version %s\nlocation %s\nimport_library %s\n' "$version" "$root/bin/Encryption.dll" \
  "$root/lib/libEncryption.dll.a" >"$work/expected-found.txt"
diff "$work/expected-found.txt" "$work/cmake-build/found.txt"
cmake --build "$work/cmake-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
# A consumer for Linux, of the same pointer size or not, is refused the
# package as not for its system, rather than failing to link later.
if cmake -S "$work/src" -B "$work/linux-build" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
  >"$work/linux.log" 2>&1; then
  echo "a Linux consumer took the Windows package"
  exit 1
fi
grep -q "(Windows)" "$work/linux.log" || { cat "$work/linux.log"; exit 1; }

# Through the CMake package again for MSVC's ABI (clang and lld-link, with the
# toolchain file that the build wrote for its own such program), which links
# Encryption.lib.
cmake -S "$work/src" -B "$work/msvc-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$build/tests/windows/msvc/toolchain.cmake" -DCMAKE_PREFIX_PATH="$root" \
  >"$work/cmake.log" 2>&1 || { cat "$work/cmake.log"; exit 1; }
sed 's|/libEncryption\.dll\.a$|/Encryption.lib|' "$work/expected-found.txt" >"$work/expected-found-msvc.txt"
diff "$work/expected-found-msvc.txt" "$work/msvc-build/found.txt"
cmake --build "$work/msvc-build" >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
cp "$work/msvc-build/package_consumer.exe" "$work/msvc-build/package_consumer_msvc.exe"

# Through pkg-config, by the C compiler that CMake found for the toolchain.
compiler=$(cat "$work/cmake-build/c_compiler.txt")
export PKG_CONFIG_LIBDIR=$root/lib/pkgconfig
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
[ "$(pkg-config --modversion encryption)" = "$version" ] ||
  { echo "encryption.pc: version $(pkg-config --modversion encryption), not $version"; exit 1; }
mkdir "$work/pc-build"
# shellcheck disable=SC2046 # the flags, one word each
"$compiler" -std=c11 -Wall -Wextra -Wpedantic -Werror -DCLIENT_NAME='"pkg_config_consumer"' \
  $(pkg-config --cflags encryption) "$work/src/implicit_client.c" -o "$work/pc-build/pkg_config_consumer.exe" \
  $(pkg-config --libs encryption) -static-libgcc

# Each in a folder of its own with the ZIP's DLL and the source to seal.
for program in "$work/cmake-build/package_consumer.exe" "$work/msvc-build/package_consumer_msvc.exe" \
  "$work/pc-build/pkg_config_consumer.exe"; do
  folder=$work/run-$(basename "$program" .exe)
  mkdir "$folder"
  cp "$program" "$root/bin/Encryption.dll" "$folder"/
  cp "$plain" "$folder/plain.bin"
  (cd "$folder" && "$wine" "./$(basename "$program")")
  cmp "$sealed" "$folder/sealed.bin"
  cmp "$plain" "$folder/opened.bin"
done
# The ZIP's command, run from another folder: it loads the DLL beside it in
# bin/, and seals PLAIN as the Linux build did.
(cd "$work" && "$wine" "$root/bin/encryption.exe" seal - - <"$plain" >"$work/command.sealed")
cmp "$sealed" "$work/command.sealed"
echo "$zip: its files, SHA256SUMS, consumers through CMake (MinGW, MSVC's ABI) and pkg-config," \
  "and its command, under Wine"
