#!/usr/bin/env bash
# Cross-builds Encryption.dll for 32-bit Windows with MinGW-w64, checks its
# export table and the libraries it imports, and runs the Windows test
# program under Wine on files that the Linux build sealed; what the DLL seals
# there must be byte for byte what the Linux build seals. The program runs a
# second time under a limit on the size of the files it writes, so that the
# library's writes fail part way. Needs build/encryption (scripts/test.sh
# builds it first).
set -euo pipefail
cd "$(dirname "$0")/.."

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
packages=()
command -v i686-w64-mingw32-g++-posix >/dev/null || packages+=(g++-mingw-w64-i686)
command -v i686-w64-mingw32-objdump >/dev/null || packages+=(binutils-mingw-w64-i686)
command -v wine >/dev/null || packages+=(wine)
dpkg -s wine32:i386 >/dev/null 2>&1 || packages+=(wine32:i386)
if ((${#packages[@]})); then
  echo "installing: ${packages[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || "${sudo[@]}" dpkg --add-architecture i386
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends \
    "${packages[@]}"
fi

cmake -S . -B build-windows -G Ninja --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release -DENCRYPTION_WERROR=ON >/dev/null
cmake --build build-windows -j "$(nproc)"
dll=build-windows/Encryption.dll

# The export table holds exactly these names.
exports=$(i686-w64-mingw32-objdump -p "$dll" |
  sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/s/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
expected=$(printf '%s\n' '?theTamselAesApp@@3VCEncryptionApp@@A' _Decrypt@12 _Encrypt@12 \
  _PDecryptFile@8 _PEncryptFile@8 | sort)
if [ "$exports" != "$expected" ]; then
  printf 'export table of %s is:\n%s\nexpected:\n%s\n' "$dll" "$exports" "$expected"
  exit 1
fi
# It imports Windows' own libraries only.
for imported in $(i686-w64-mingw32-objdump -p "$dll" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
  case "${imported,,}" in
    kernel32.dll | msvcrt.dll | shlwapi.dll | user32.dll | advapi32.dll) ;;
    *) echo "$dll imports $imported, which Windows does not ship"; exit 1 ;;
  esac
done
echo "export table and imports of $dll: as they should be"

# Files sealed by the Linux build, opened on Windows; and the other way.
export WINEPREFIX="$PWD/build-windows/wineprefix" WINEDEBUG=-all
work=$(mktemp -d)
in_place="$work/in-place"
cleanup() {
  wineserver -k 2>/dev/null || true
  chattr -i "$work/in-place" 2>/dev/null || true
  chmod -R u+w "$work" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
key=000102030405060708090a0b0c0d0e0f
export ENCRYPTION_KEY=$key
unset ENCRYPTION_KEY_FILE
: >"$work/plain-empty"
printf 'hello' >"$work/plain-small"
printf '\r\n\032 \t\000\377 line\r\n' >"$work/plain-binary"
head -c 10207 /dev/urandom >"$work/plain-largest"
head -c 10240 /dev/urandom >"$work/plain-too-large"
for name in empty small binary largest; do
  build/encryption seal "$work/plain-$name" "$work/linux-$name.sealed"
done

# A folder that takes no new file but holds files that may be written, where
# the library writes in place: immutable when run as root (whom no permission
# stops), without write permission otherwise.
mkdir "$in_place"
for name in grows shrinks same-size from-empty fails; do : >"$in_place/$name"; done
if [ "$(id -u)" -eq 0 ]; then
  chattr +i "$in_place" 2>/dev/null || in_place=-
else
  chmod a-w "$in_place"
fi
# One Wine server for both runs, started here without the size limit, so that
# the limited run changes nothing of Wine's own files.
mkdir -p "$WINEPREFIX"
wineserver -k 2>/dev/null || true
wineserver -w
wineserver -p
folder=$(winepath -w "$work" 2>/dev/null)
[ "$in_place" = - ] || in_place=$(winepath -w "$in_place" 2>/dev/null)
cp "$dll" build-windows/dll_test.exe "$work"/
# Started without the key: the program sets it itself before it loads the DLL.
env -u ENCRYPTION_KEY wine "$work/dll_test.exe" "$folder" "$key" "$in_place"
for name in empty small binary largest; do
  cmp "$work/linux-$name.sealed" "$work/windows-$name.sealed"
done
echo "sealed files: the same bytes on Linux and on Windows"

# Files of at most 4 KiB (a signal would end the program at the limit;
# ignored, the write fails instead). Its output goes through a pipe, which
# the limit does not bound.
status=0
output=$( (ulimit -f 4 && trap '' XFSZ && exec env -u ENCRYPTION_KEY wine "$work/dll_test.exe" \
  --write-limit "$folder" "$key" "$in_place") 2>&1) || status=$?
printf '%s\n' "$output"
exit "$status"
