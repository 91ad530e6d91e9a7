#!/usr/bin/env bash
# Usage: compare_samples.sh REFERENCE SAMPLES LABEL
# Checks that every path in SAMPLES (seal_samples' output of one build)
# sealed exactly what the table path of REFERENCE (the x86-64 build's
# output) sealed: the same buffers, the same bytes, in the same order.
set -euo pipefail
reference=$1 samples=$2 label=$3
expected=$(awk '$1 == "table" { print $2, $3 }' "$reference")
[ -n "$expected" ] || { echo "$reference holds no table path samples"; exit 1; }
paths=$(tr -d '\r' <"$samples" | awk '{ print $1 }' | uniq)
[ -n "$paths" ] || { echo "$samples holds no samples"; exit 1; }
for path in $paths; do
  actual=$(tr -d '\r' <"$samples" | awk -v path="$path" '$1 == path { print $2, $3 }')
  if [ "$actual" != "$expected" ]; then
    echo "$label, $path path: the sealed bytes differ from the x86-64 build's"
    diff <(printf '%s\n' "$expected" | cut -c1-80) <(printf '%s\n' "$actual" | cut -c1-80) | head -n 6
    exit 1
  fi
  echo "$label, $path path: the same bytes as the x86-64 build ($(printf '%s\n' "$actual" | wc -l) buffers)"
done
