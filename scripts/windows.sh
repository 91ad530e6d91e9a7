#!/usr/bin/env bash
# Cross-builds Encryption.dll for 32-bit and for 64-bit Windows with
# MinGW-w64 (build-windows/, build-windows64/), and for each checks its
# export table and the libraries it imports, runs the cipher's tests on every
# path under Wine (wine64 for the 64-bit one) and compares what each path
# seals with the x86-64 build, and runs the Windows test program under Wine
# on files that the Linux build sealed; what the DLL seals there must be byte
# for byte what the Linux build seals. Programs linked with the import
# libraries (MinGW's and MSVC's, which the build checks too) then run there as
# well. Each build's ZIP (cpack) is unpacked and consumed as a library user
# would, through its CMake package and its pkg-config file, and SHA256SUMS
# beside both ZIPs checked. The program runs a second time under a limit on
# the size of the files it writes, so that the library's writes fail part
# way. The encryption command built for Windows runs under Wine beside the
# Linux build's, which must give the same reports and bytes
# (tests/windows/check_command.sh), and the command's tests of the x86-64
# build run against it (tests/windows/run_command_tests.sh). The x86-64
# build's command, its test programs, seal_samples and sealed_file_limits it
# builds in build/ first (scripts/setup.sh installs MinGW-w64 and Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/build_folder.sh
native_tools encryption_cli seal_samples sealed_file_limits unit_tests fault_tests

# Both builds' ZIPs, with one SHA256SUMS for them.
PACKAGES=$(mktemp -d)
export PACKAGES
trap 'rm -rf "$PACKAGES"' EXIT

# test_windows FOLDER TOOLCHAIN LABEL TRIPLET WINE SYSTEM: builds in FOLDER
# with the toolchain file TOOLCHAIN and tests there, running the programs
# with WINE; its ZIP is named for SYSTEM (win32, win64). A subshell, so that
# each run cleans up after itself.
test_windows() (
  local build_dir=$1 toolchain=$2 label=$3 triplet=$4 wine=$5 system=$6
  export WINEPREFIX="$PWD/$build_dir/wineprefix" WINEDEBUG=-all
  configure "$build_dir" --no-warn-unused-cli -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DENCRYPTION_WERROR=ON
  cmake --build "$build_dir" -j "$jobs"
  dll="$build_dir/Encryption.dll"

  # The export table, and the cipher's tests on every path under Wine.
  log="$build_dir/ctest.log"
  ctest --test-dir "$build_dir" --output-on-failure -V >"$log" 2>&1 || { cat "$log"; exit 1; }
  grep -E "CAVP|processor|exports:|import libraries:|tests passed" "$log"
  # Every path seals what the x86-64 build seals.
  ENCRYPTION_KEY=000102030405060708090a0b0c0d0e0f build/seal_samples >"$build_dir/samples-x86-64.txt"
  ENCRYPTION_KEY=000102030405060708090a0b0c0d0e0f "$wine" "$build_dir/seal_samples.exe" \
    >"$build_dir/samples.txt"
  tests/compare_samples.sh "$build_dir/samples-x86-64.txt" "$build_dir/samples.txt" "$label"
  # The paths that the x86-64 build runs on this processor (aes-ni, vaes-256
  # where it has them), the DLL runs too.
  paths() { tr -d '\r' <"$1" | awk '{ print $1 }' | uniq | paste -sd ' '; }
  if [ "$(paths "$build_dir/samples.txt")" != "$(paths "$build_dir/samples-x86-64.txt")" ]; then
    echo "$label: ran the paths $(paths "$build_dir/samples.txt"), where the x86-64 build runs" \
      "$(paths "$build_dir/samples-x86-64.txt")"
    exit 1
  fi

  # The DLL and the command import Windows' own libraries only: the command
  # loads the DLL at run time.
  exe="$build_dir/encryption.exe"
  for program in "$dll" "$exe"; do
    for imported in $("$triplet-objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p'); do
      case "${imported,,}" in
        kernel32.dll | msvcrt.dll | shlwapi.dll | user32.dll | advapi32.dll | bcrypt.dll | ntdll.dll) ;;
        *) echo "$program imports $imported, which Windows does not ship"; exit 1 ;;
      esac
    done
    echo "imports of $program: Windows' own libraries only"
  done

  # The command, as the Linux build's does: the same reports and bytes.
  tests/windows/check_command.sh "$exe" "$wine" build/encryption

  # Files sealed by the Linux build, opened on Windows; and the other way.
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
  # The largest source that goes both ways, and one byte more than the loader
  # takes (kLargestRoundTripSource and kLargestLoadedFile in tool/sealed_file.h,
  # as sealed_file_limits prints them).
  limit() {
    local value
    value=$(build/sealed_file_limits | awk -v name="$1" '$1 == name { print $2 }')
    [[ $value =~ ^[0-9]+$ ]] || { echo "sealed_file_limits printed no $1" >&2; exit 1; }
    echo "$value"
  }
  largest_source=$(limit largest_round_trip_source)
  largest_loaded=$(limit largest_loaded_file)
  # Bytes of every value, the same on every run: the programs check that a
  # source that is not sealed does not open, which a wrong key or plain
  # bytes pass about once in thirty, so random bytes would fail that now
  # and then.
  byte_values=$(printf '\\%03o' $(seq 0 255))
  for _ in $(seq $((largest_source / 256 + 1))); do printf "$byte_values"; done \
    >"$work/plain-largest"
  truncate -s "$largest_source" "$work/plain-largest"
  head -c $((largest_loaded + 1)) /dev/urandom >"$work/plain-too-large"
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
  cp "$dll" "$build_dir/dll_test.exe" "$work"/
  # Started without the key: the program sets it itself before it loads the DLL.
  env -u ENCRYPTION_KEY "$wine" "$work/dll_test.exe" "$folder" "$key" "$in_place"
  for name in empty small binary largest; do
    cmp "$work/linux-$name.sealed" "$work/windows-$name.sealed"
  done
  echo "sealed files: the same bytes on Linux and on Windows"

  # Programs linked the usual way, with the header and an import library (C
  # and C++ by MinGW, C++ for MSVC's ABI by clang and lld-link), each in a
  # folder of its own with the DLL and a source to seal: the key must be in the
  # environment as they start, since the DLL loads with them. What each seals
  # is what the Linux build sealed, and opens back to the source.
  for client in c cpp msvc; do
    folder_of_client="$work/implicit-$client"
    mkdir "$folder_of_client"
    cp "$dll" "$build_dir/implicit_client_$client.exe" "$folder_of_client"/
    cp "$work/plain-largest" "$folder_of_client/plain.bin"
    (cd "$folder_of_client" && "$wine" "./implicit_client_$client.exe")
    cmp "$work/linux-largest.sealed" "$folder_of_client/sealed.bin"
    cmp "$work/plain-largest" "$folder_of_client/opened.bin"
  done
  echo "programs linked with the import libraries: every export and the library object"

  # The command's own tests, those of the x86-64 build, run against this
  # build's encryption.exe, on the one Wine server already up.
  tests/windows/run_command_tests.sh "$build_dir" "$wine" "$jobs"

  # The ZIP, as a library user has it.
  started_package=$SECONDS
  tests/windows/check_package.sh "$build_dir" "$toolchain" "$wine" "$system" \
    "$work/plain-largest" "$work/linux-largest.sealed"
  echo "$label: the ZIP packaged and tested in $((SECONDS - started_package)) s"

  # Files of at most 4 KiB (a signal would end the program at the limit;
  # ignored, the write fails instead). Its output goes through a pipe, which
  # the limit does not bound.
  status=0
  output=$( (ulimit -f 4 && trap '' XFSZ && exec env -u ENCRYPTION_KEY "$wine" "$work/dll_test.exe" \
    --write-limit "$folder" "$key" "$in_place") 2>&1) || status=$?
  printf '%s\n' "$output"
  exit "$status"
)

echo "== 32-bit Windows =="
test_windows build-windows cmake/mingw-i686.cmake "32-bit Windows" i686-w64-mingw32 wine win32
echo "== 64-bit Windows =="
started=$SECONDS
# Debian keeps wine64 out of the PATH, beside the 32-bit loader.
wine64=$(command -v wine64 || echo /usr/lib/wine/wine64)
test_windows build-windows64 cmake/mingw-x86_64.cmake "64-bit Windows" x86_64-w64-mingw32 "$wine64" \
  win64
echo "64-bit Windows: built and tested in $((SECONDS - started)) s"
# One SHA256SUMS for the two ZIPs, packaged into one folder.
[ "$(grep -c '' "$PACKAGES/SHA256SUMS")" -eq 2 ] ||
  { echo "SHA256SUMS holds other than the two ZIPs:"; cat "$PACKAGES/SHA256SUMS"; exit 1; }
(cd "$PACKAGES" && sha256sum -c --strict SHA256SUMS)
