#!/usr/bin/env bash
# Fails unless the two import libraries of Encryption.dll bind exactly the
# names that callers' compilers make of the header's declarations to the
# export-table names of library/exports.cmake:
#
#   check_import_libraries.sh MINGW_LIBRARY MSVC_LIBRARY OBJECT OBJECT_EXPORT FUNCTION...
#
# FUNCTION is a function's symbol as callers' compilers make it, which is its
# export-table name too (_Encrypt@12 on 32-bit Windows, Encrypt on 64-bit),
# OBJECT the library object's symbol as MinGW makes it (_theTamselAesApp,
# or theTamselAesApp) and OBJECT_EXPORT its export-table name, the symbol
# that MSVC makes of it. Each import library must define those symbols (the
# functions' with a stand-in that jumps through the import) and __imp_ before
# each, and import each from Encryption.dll under its export-table name: one
# member per export, nothing more. The MSVC one must be in the short import
# format, each member importing by its name as it stands, in an archive laid
# out as MSVC's tools lay it out. Tools: NM, OBJDUMP and AR (MinGW's binutils),
# LLVM_READOBJ and LLVM_NM.
set -euo pipefail
export LC_ALL=C
mingw=$1 msvc=$2 object=$3 object_export=$4
shift 4
NM=${NM:-i686-w64-mingw32-nm} OBJDUMP=${OBJDUMP:-i686-w64-mingw32-objdump} AR=${AR:-ar}
LLVM_READOBJ=${LLVM_READOBJ:-llvm-readobj} LLVM_NM=${LLVM_NM:-llvm-nm}
dll=Encryption.dll
status=0

# compare WHAT EXPECTED ACTUAL: the two sets of lines must be the same.
compare() {
  if [ "$(sort <<<"$2")" != "$(sort <<<"$3")" ]; then
    echo "$1: expected"
    sort <<<"$2" | sed 's/^/  /'
    echo "found"
    sort <<<"$3" | sed 's/^/  /'
    status=1
  fi
}
# words WORD...: the words sorted, on one line.
words() { printf '%s\n' "$@" | sort | paste -sd ' '; }

# The NUL-terminated text of section $2 of object $1, from offset $3 (bytes).
section_text() {
  local hex text='' i
  hex=$("$OBJDUMP" -s -j "$2" "$1" 2>/dev/null |
    sed -n 's/^ [0-9a-f]\{4,\} \(.\{35\}\).*/\1/p' | tr -d ' \n')
  hex=${hex:$((2 * $3))}
  for ((i = 0; i + 2 <= ${#hex}; i += 2)); do
    [ "${hex:i:2}" = 00 ] && break
    text+=$(printf "\\x${hex:i:2}")
  done
  printf '%s' "$text"
}

# MinGW: dlltool's archive of objects, one per export, with the DLL's name
# in a member of its own.
expected=$(
  for function in "$@"; do echo "$function $(words "$function" "__imp_$function")"; done
  echo "$object_export __imp_$object"
)
members=$(mktemp -d)
trap 'rm -rf "$members"' EXIT
cp "$mingw" "$members/library.a"
(cd "$members" && "$AR" x library.a && rm library.a)
found='' dll_names=''
for member in "$members"/*; do
  # Its own symbols, without those that tie the members together.
  mapfile -t symbols < <("$NM" --defined-only -g "$member" | awk '{ print $3 }' |
    grep -v -e '^_*head_' -e '_iname$' || true)
  name=$(section_text "$member" '.idata$6' 2)  # after the two bytes of the hint
  imported=$(section_text "$member" '.idata$7' 0)
  [ -z "$imported" ] || dll_names+="$imported"$'\n'
  if ((${#symbols[@]})) || [ -n "$name" ]; then
    found+="$name $(words "${symbols[@]}")"$'\n'
  fi
done
compare "$mingw: import name and symbols of each member" "$expected" "${found%$'\n'}"
compare "$mingw: the library it imports from" "$dll" "${dll_names%$'\n'}"

# MSVC: the short import members, as llvm-readobj tells them.
expected=$(
  for function in "$@"; do echo "$dll code name $(words "$function" "__imp_$function")"; done
  echo "$dll data name __imp_$object_export"
)
found=$("$LLVM_READOBJ" "$msvc" | awk '
  function flush() { if (format == "COFF-import-file") print file, type, nametype, symbols; }
  /^File: /       { flush(); file = $2; format = ""; type = ""; nametype = ""; symbols = "" }
  /^Format: /     { format = $2 }
  /^Type: /       { type = $2 }
  /^Name type: /  { nametype = $3 }
  /^Symbol: /     { symbols = symbols == "" ? $2 : symbols " " $2 }
  END             { flush() }' |
  while read -r file type nametype symbols; do
    # shellcheck disable=SC2086 # the symbols, one word each
    echo "$file $type $nametype $(words $symbols)"
  done)
compare "$msvc: each short import member" "$expected" "$found"
# The members that describe the import itself, named after the DLL.
base=${dll%.dll}
descriptors=$("$LLVM_NM" --defined-only "$msvc" 2>/dev/null | awk 'NF == 3 && $2 == "I" { print $3 }')
compare "$msvc: the import descriptors" \
  "$(printf '__IMPORT_DESCRIPTOR_%s\n__NULL_IMPORT_DESCRIPTOR\n\177%s_NULL_THUNK_DATA' "$base" "$base")" \
  "$descriptors"
# MSVC's archive opens with two linker members, both named "/" (a GNU
# archive has one).
first_size=$(dd if="$msvc" bs=1 skip=56 count=10 2>/dev/null | tr -d ' ')
second=$((8 + 60 + first_size + first_size % 2))
if [ "$(dd if="$msvc" bs=1 count=8 2>/dev/null)" != '!<arch>' ] ||
  [ "$(dd if="$msvc" bs=1 skip=8 count=2 2>/dev/null)" != '/ ' ] ||
  [ "$(dd if="$msvc" bs=1 skip="$second" count=2 2>/dev/null)" != '/ ' ]; then
  echo "$msvc: not an archive with MSVC's two linker members"
  status=1
fi

[ "$status" -ne 0 ] || echo "import libraries: $# functions and $object, as $dll exports them"
exit "$status"
