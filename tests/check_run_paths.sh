#!/usr/bin/env bash
# Fails when a binary's run path (DT_RUNPATH or DT_RPATH) names a folder
# that depends on where it is started: an empty entry, which the loader
# takes as the current folder, or a relative one. Such an entry lets whoever
# can write the current folder have a program load their libgcc_s.so.1 or
# libstdc++.so.6 before main. Only absolute folders and folders from
# $ORIGIN (the binary's own folder) pass.
#
#   tests/check_run_paths.sh FILE...      each FILE, which must be ELF
#   tests/check_run_paths.sh --under DIR  every ELF file under DIR
#
# READELF names the readelf to use (readelf by default).
set -euo pipefail
readelf=${READELF:-readelf}

is_elf() { [ "$(head -c 4 "$1" 2>/dev/null | od -An -c | tr -d ' ')" = '177ELF' ]; }

files=()
if [ "${1:-}" = --under ]; then
  if [ $# -ne 2 ] || [ ! -d "$2" ]; then
    echo "usage: $0 --under DIR" >&2
    exit 2
  fi
  while IFS= read -r -d '' file; do
    if is_elf "$file"; then files+=("$file"); fi
  done < <(find "$2" -type f -print0)
  if ((${#files[@]} == 0)); then
    echo "no ELF file under $2" >&2
    exit 1
  fi
else
  [ $# -gt 0 ] || { echo "usage: $0 FILE... | --under DIR" >&2; exit 2; }
  for file in "$@"; do
    if ! is_elf "$file"; then
      echo "$file: not an ELF file" >&2
      exit 1
    fi
    files+=("$file")
  done
fi

status=0
for file in "${files[@]}"; do
  section=$("$readelf" -d "$file") || { echo "$file: $readelf failed" >&2; exit 1; }
  # Lines such as: 0x...1d (RUNPATH)  Library runpath: [$ORIGIN:/usr/lib]
  while IFS= read -r line; do
    kind=${line%%:*}
    value=${line#*[}
    value=${value%]}
    # Every entry, the empty ones included: a:b: has three.
    IFS=: read -r -a entries <<<"$value:"
    empty=0 relative=()
    for entry in "${entries[@]}"; do
      # shellcheck disable=SC2016 # the loader's $ORIGIN, as it is written
      case $entry in
        /* | '$ORIGIN' | '$ORIGIN/'* | '${ORIGIN}' | '${ORIGIN}/'*) ;;
        '') empty=$((empty + 1)) ;;
        *) relative+=("$entry") ;;
      esac
    done
    if ((empty)); then
      echo "$file: $kind [$value] has empty entries ($empty), each taken as the current folder"
      status=1
    fi
    if ((${#relative[@]})); then
      echo "$file: $kind [$value] has entries relative to the current folder: ${relative[*]}"
      status=1
    fi
  done < <(sed -n 's/.*Library \(runpath\|rpath\): \(\[.*\]\)$/\1: \2/p' <<<"$section")
done
if ((status == 0)); then
  echo "run paths of ${#files[@]} binaries: absolute or from \$ORIGIN only"
fi
exit "$status"
