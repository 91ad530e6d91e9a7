#!/usr/bin/env bash
# Installs everything that building and testing need, when a fresh machine
# lacks it: the compilers and libraries of the Linux build, MinGW-w64 and
# Wine for the 32-bit and 64-bit Windows libraries (with LLVM's tools for
# their MSVC import libraries), the 64-bit ARM cross compiler and
# qemu-user for the ARM build, GoogleTest's source for the cross builds,
# zsh and fish for their completions' test.
# It checks first and installs only what is missing, naming it; on a machine
# that has it all it installs nothing.
set -euo pipefail

packages=()
need_i386=0
# Whether the package |$1| is installed: not merely known to dpkg, as one
# removed but for its configuration files is.
installed() {
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" = installed ]
}
command -v cmake >/dev/null || packages+=(cmake)
command -v ninja >/dev/null || packages+=(ninja-build)
command -v g++ >/dev/null || packages+=(g++)
command -v cc >/dev/null || packages+=(gcc)  # the install test's C consumer
command -v clang++ >/dev/null || packages+=(clang)
[ -n "$(find /usr/lib/llvm-*/lib/clang -name "libclang_rt.fuzzer-x86_64.a" 2>/dev/null | head -n 1)" ] ||
  packages+=(libclang-rt-dev)
{ command -v nm && command -v readelf; } >/dev/null || packages+=(binutils)
# zsh and fish read their completions of the command, and say what they
# offer (tests/check_completion.sh).
command -v zsh >/dev/null || packages+=(zsh)
command -v fish >/dev/null || packages+=(fish)
# GNU time gives the folder benchmark the command's peak memory.
for package in libgtest-dev googletest libssl-dev libbenchmark-dev libgcrypt20-dev nettle-dev \
  pkg-config dpkg-dev time; do
  installed "$package" || packages+=("$package")
done
# The 32-bit and 64-bit Windows libraries, and Wine to run them (Debian keeps
# wine64 out of the PATH, in /usr/lib/wine).
command -v i686-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-i686)
command -v i686-w64-mingw32-objdump >/dev/null || packages+=(binutils-mingw-w64-i686)
command -v x86_64-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-x86-64-posix)
command -v x86_64-w64-mingw32-objdump >/dev/null || packages+=(binutils-mingw-w64-x86-64)
command -v wine >/dev/null || packages+=(wine)
installed wine64 || packages+=(wine64)
# The MSVC import library, and a program for MSVC's ABI linked with it:
# clang for that target, lld-link of LLVM 17 or later (which writes MSVC's
# index of an archive's symbols), llvm-dlltool, llvm-readobj and llvm-nm.
command -v lld-link-19 >/dev/null || packages+=(lld-19)
{ command -v llvm-dlltool && command -v llvm-readobj && command -v llvm-nm; } >/dev/null ||
  packages+=(llvm)
if ! installed wine32:i386; then
  packages+=(wine32:i386)
  need_i386=1
fi
# The 64-bit ARM build, and qemu-user to run it.
command -v aarch64-linux-gnu-g++ >/dev/null || packages+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || packages+=(qemu-user)

if ((${#packages[@]})); then
  echo "installing: ${packages[*]}"
  sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "setup: installing needs root, or sudo" >&2; exit 1; }
    sudo=(sudo)
  fi
  if ((need_i386)) && ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${sudo[@]}" dpkg --add-architecture i386
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${packages[@]}"
fi
