#!/usr/bin/env bash
# Builds the library and the encryption tool, then makes a key, seals a sample
# file and opens it again.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
. scripts/build_folder.sh
configure build
cmake --build build -j "$jobs"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tool=./build/encryption
unset ENCRYPTION_KEY
export ENCRYPTION_KEY_FILE="$work/demo.key"

set -x
"$tool" keygen "$work/demo.key"
printf 'A data file that ships sealed, and opens again under its key.\n' > "$work/sample.txt"
"$tool" seal "$work/sample.txt" "$work/sample.sealed"
"$tool" verify "$work/sample.sealed"
"$tool" open "$work/sample.sealed" "$work/sample.opened"
cmp "$work/sample.txt" "$work/sample.opened"
cat "$work/sample.opened"
set +x
