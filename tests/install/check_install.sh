#!/usr/bin/env bash
# Installs the build in BUILD_DIR into a new prefix, builds a C and a C++
# consumer against the installed package both ways, through its CMake package
# and through pkg-config, and runs each: it must seal and open a buffer and a
# file. The consumers see the prefix alone, never the build or source tree.
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null

# The consumers' sources only, copied away from the tree.
mkdir "$work/src"
cp "$here/CMakeLists.txt" "$here/consumer.c" "$here/consumer.cpp" "$work/src/"

# Through the CMake package.
cmake -S "$work/src" -B "$work/cmake-build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
# Through pkg-config.
export PKG_CONFIG_PATH
PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name encryption.pc)")
flags=$(pkg-config --cflags encryption)
libs=$(pkg-config --libs encryption)
libdir=$(pkg-config --variable=libdir encryption)
mkdir "$work/pc-build"
cc -std=c11 -Wall -Wextra -Wpedantic -Werror $flags "$work/src/consumer.c" -o "$work/pc-build/consumer_c" $libs
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror $flags "$work/src/consumer.cpp" \
  -o "$work/pc-build/consumer_cpp" $libs

export ENCRYPTION_KEY=000102030405060708090a0b0c0d0e0f
unset ENCRYPTION_KEY_FILE
for program in "$work"/cmake-build/consumer_c "$work"/cmake-build/consumer_cpp \
  "$work"/pc-build/consumer_c "$work"/pc-build/consumer_cpp; do
  printf 'a file to seal and open again\n' >"$work/plain"
  rm -f "$work/sealed" "$work/sealed.opened"
  LD_LIBRARY_PATH="$libdir" "$program" "$work/plain" "$work/sealed"
  cmp "$work/plain" "$work/sealed.opened"
  # What it sealed is what the installed tool opens.
  LD_LIBRARY_PATH= "$prefix/bin/encryption" verify "$work/sealed" >/dev/null
done
# Nothing installed, nor a consumer built against it, looks for libraries
# from the current folder.
"$here/../check_run_paths.sh" --under "$prefix"
"$here/../check_run_paths.sh" "$work"/cmake-build/consumer_c "$work"/cmake-build/consumer_cpp
# The installed library has its SONAME, and the manual page and the
# completions their places.
objdump -p "$(find "$prefix" -name 'libEncryption.so.1.*')" | grep -q 'SONAME *libEncryption.so.1'
test -f "$prefix/share/man/man1/encryption.1.gz"
test -f "$prefix/share/bash-completion/completions/encryption"
test -f "$prefix/share/zsh/site-functions/_encryption"
test -f "$prefix/share/fish/vendor_completions.d/encryption.fish"
echo "installed package: consumed through CMake and pkg-config, in C and in C++"
