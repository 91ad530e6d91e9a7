#!/usr/bin/env bash
# Installs what building and testing need, when a fresh machine lacks it.
set -euo pipefail

packages=()
command -v cmake >/dev/null || packages+=(cmake)
command -v ninja >/dev/null || packages+=(ninja-build)
command -v g++ >/dev/null || packages+=(g++)
command -v clang++ >/dev/null || packages+=(clang)
[ -n "$(find /usr/lib/llvm-*/lib/clang -name "libclang_rt.fuzzer-x86_64.a" 2>/dev/null | head -n 1)" ] ||
  packages+=(libclang-rt-dev)
command -v nm >/dev/null || packages+=(binutils)
dpkg -s libgtest-dev >/dev/null 2>&1 || packages+=(libgtest-dev)
for package in libssl-dev libbenchmark-dev libgcrypt20-dev nettle-dev pkg-config dpkg-dev; do
  dpkg -s "$package" >/dev/null 2>&1 || packages+=("$package")
done

if ((${#packages[@]})); then
  echo "installing: ${packages[*]}"
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${packages[@]}"
fi
