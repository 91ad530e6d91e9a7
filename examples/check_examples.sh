#!/usr/bin/env bash
# Runs the README's quick start against the build in BUILD_DIR: seals a
# folder with the encryption command, then opens the result with
# open_sealed.c (built with the system's C compiler) and open_sealed.py (when
# python3 is there), each file to file and in memory, and checks that each
# refuses when the library has no key.
#
#   examples/check_examples.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source=$(dirname "$here")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ln -s "$build" build
unset ENCRYPTION_KEY

build/encryption keygen -q app.key
export ENCRYPTION_KEY_FILE=$PWD/app.key
mkdir assets
printf 'the first level\n' >assets/level1.txt
build/encryption seal -q --out sealed/ assets/

# The README shows these programs as they stand here, less their first two lines.
readme_block() {
  awk -v fence="\`\`\`$1" '$0 == fence { on = 1; next } on && $0 == "```" { exit } on' \
    "$source/README.md"
}
diff <(readme_block c) <(tail -n +3 "$here/open_sealed.c")
diff <(readme_block python) <(tail -n +3 "$here/open_sealed.py")

cc -std=c11 -Wall -Wextra -Wpedantic -Werror -I"$source/include" "$here/open_sealed.c" \
  -Lbuild -lEncryption -Wl,-rpath,"$build" -o open_sealed
programs=(./open_sealed)
# Each run by name, so that a source folder whose path holds a space reaches
# python3 as one argument.
run_example() {
  case $1 in
    open_sealed.py) python3 "$here/open_sealed.py" ;;
    *) "$1" ;;
  esac
}
if command -v python3 >/dev/null; then
  programs+=(open_sealed.py)
else
  echo "no python3: open_sealed.py not run"
fi
for program in "${programs[@]}"; do
  rm -f level1.txt
  run_example "$program" >opened.txt
  cmp assets/level1.txt opened.txt # in memory
  cmp assets/level1.txt level1.txt # file to file
  # Without a key, each says so, writes nothing and fails.
  rm -f level1.txt
  if ENCRYPTION_KEY_FILE='' run_example "$program" >opened.txt 2>error.txt; then
    echo "$program: succeeded without a key" >&2
    exit 1
  fi
  grep -q '^no key' error.txt
  test ! -e level1.txt
done
echo "examples: ${#programs[@]} of them opened what the command sealed, and refused without a key"
