#!/usr/bin/env bash
# The encryption command built for Windows, run under Wine beside the Linux
# build's, on the same files:
#
#   check_command.sh WINDOWS_COMMAND WINE LINUX_COMMAND
#
# Each step runs both commands with the same arguments, each in a folder of
# its own that holds the same files (names that are not ASCII among them),
# and each must exit with the same status and write the same bytes on
# standard output and standard error as the other: the same reports, UTF-8
# where the output is redirected, "\n" at the ends of lines. Both folders
# must then hold the same files with the same bytes: what each sealed, the
# other's build opens, and a key read from standard input gives both the
# same. On a terminal, which Wine makes the process's console,
# both must show the same text and refuse sealed bytes and keys. Last, keygen
# under Wine, whose key is random.
set -euo pipefail
export LC_ALL=C.UTF-8
exe=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
wine=$2
linux=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unset ENCRYPTION_KEY ENCRYPTION_KEY_FILE

# The same files in each folder.
for side in linux windows; do
  mkdir -p "$work/$side/tree/sub" "$work/$side/tree/vide é"
  cd "$work/$side"
  printf '000102030405060708090a0b0c0d0e0f\n' >app.key
  chmod 600 app.key
  printf 'des données\r\n\032\000\377 fin\n' >"données é.txt"
  printf 'naïve\n' >"tree/naïve €.txt"
  : >tree/sub/empty
  head -c 5000 /dev/zero | tr '\0' 'x' >tree/sub/large.bin
  printf 'not sealed' >not-sealed
done

steps=0
access_words=""
# Who may reach a key file is told in each system's terms by design: a mode
# and chmod on Linux, the access list and an icacls line that removes
# Everyone, Users and Authenticated Users on Windows. This puts the same
# words in place of either, so that the rest of the warning is compared.
neutral_access_words() {
  sed -E -e 's/ \(mode [0-7]{4}\); make it private: chmod 600 (.*)$/ (WHO); make it private: \1/' \
    -e 's/ \(by its access list\); make it private: icacls (.*) \/inheritance:r \/grant:r [^ ]+:F \/remove \*S-1-1-0 \*S-1-5-32-545 \*S-1-5-11$/ (WHO); make it private: \1/'
}
# step [INPUT] -- ARGS...: both commands with ARGS, standard input from the
# file INPUT (in each folder) or from nothing; INPUT "closed-input" closes
# it instead. With access_words set, the words that tell who may reach a
# key file are left out of the comparison, and must be Windows' under Wine.
step() {
  local input=/dev/null
  if [ "$1" != -- ]; then
    input=$1
    shift
  fi
  shift
  local linux_status=0 windows_status=0
  run() {
    local side=$1
    shift
    cd "$work/$side"
    exec <"${input/#closed-input//dev/null}" >"../$side.out" 2>"../$side.err"
    [ "$input" != closed-input ] || exec <&-
    exec "$@"
  }
  (run linux "$linux" "$@") || linux_status=$?
  (run windows "$wine" "$exe" "$@") || windows_status=$?
  local fault=""
  [ "$linux_status" = "$windows_status" ] ||
    fault="exit status $windows_status under Wine, $linux_status on Linux"
  if [ -n "$access_words" ]; then
    for side in linux windows; do
      neutral_access_words <"$work/$side.err" >"$work/$side.err.neutral"
      mv "$work/$side.err.neutral" "$work/$side.err"
    done
    grep -q ' (WHO); make it private: ' "$work/windows.err" ||
      fault="no warning in Windows terms about the key file"
  fi
  for stream in out err; do
    if ! cmp -s "$work/linux.$stream" "$work/windows.$stream"; then
      fault+="${fault:+; }standard $stream differs:"$'\n'
      fault+=$(diff --label Linux --label Wine -u "$work/linux.$stream" "$work/windows.$stream" |
        cat -A | head -20 || true)
    fi
  done
  if [ -n "$fault" ]; then
    echo "encryption $*: $fault"
    exit 1
  fi
  steps=$((steps + 1))
}

step -- help
step -- help seal
step -- --version
step -- seal only-one
step -- seal --key-file app.key "données é.txt" "données é.sealed"
step -- seal --key-file tree "données é.txt" "under a folder.sealed"  # no key file
step -- open --key-file app.key "données é.sealed" "données é.opened"
step -- verify --key-file app.key "données é.sealed"
step -- seal --key-file app.key "données é.txt" "données é.sealed"  # refused: it exists
step -- seal --key-file app.key --skip-existing "données é.txt" "données é.sealed"
step -- seal --key-file app.key --out sealed tree "données é.txt"
step -- open --key-file app.key --out opened sealed/tree
step -- seal --key-file app.key --out excluded --exclude '*.bin' --exclude 'vide*' tree
step -- verify --key-file app.key --against tree sealed/tree
step -- verify --key-file app.key --against opened/tree --exclude empty sealed/tree excluded/tree
step -- verify --key-file app.key sealed not-sealed "tree/naïve €.txt"
step -- seal --key-file app.key --out sealed tree  # each refused: they exist
step "données é.txt" -- seal --key-file app.key - -
step "données é.sealed" -- open --key-file app.key - -
step "données é.sealed" -- verify --key-file app.key -
step "données é.sealed" -- seal --key-file app.key - "from standard input.sealed"
step closed-input -- seal --key-file app.key - -
# The key from standard input: a file redirected, one that holds no key, and
# none at all.
step app.key -- seal --key-file - "données é.txt" "keyed from standard input.sealed"
step app.key -- fingerprint --key-file -
step "données é.txt" -- fingerprint --key-file -
step closed-input -- fingerprint --key-file -
step -- fingerprint --key-file -
for side in linux windows; do chmod 644 "$work/$side/app.key"; done
access_words=yes
step -- seal --key-file app.key tree/sub/empty "readable key.sealed"
access_words=""

# On a terminal, which Wine makes the process's console: what each command
# shows there (names through WriteConsoleW, which Wine's console writes to
# the terminal as UTF-8), the cursor's escapes and carriage returns left
# out, and no sealed bytes or key sent to it. The key file may be read by
# others here: its warning is compared without the words each system has.
console_step() {
  local shown=() side command
  for side in linux windows; do
    command=("$linux")
    [ "$side" = linux ] || command=("$wine" "$exe")
    # Wide enough that no line of theirs wraps.
    shown+=("$(cd "$work/$side" &&
      script -qc "stty cols 500; $(printf '%q ' "${command[@]}" "$@")" /dev/null |
      sed 's/\x1b\[[0-9;?]*[a-zA-Z]//g' | tr -d '\r' | neutral_access_words)")
  done
  [ "${shown[0]}" = "${shown[1]}" ] ||
    { printf 'encryption %s on a terminal showed:\n%s\nunder Wine, and on Linux:\n%s\n' "$*" \
      "${shown[1]}" "${shown[0]}"; exit 1; }
  steps=$((steps + 1))
}
if command -v script >/dev/null; then
  console_step verify --key-file app.key "tree/naïve €.txt" "données é.sealed"
  console_step seal --key-file app.key "données é.txt" -
  console_step keygen -
fi
diff -r "$work/linux" "$work/windows" ||
  { echo "the two commands left different files"; exit 1; }
cmp "$work/windows/données é.txt" "$work/windows/données é.opened"
echo "the encryption command under Wine: $steps runs as on Linux, the same reports and bytes"

# keygen: a new key, which seals without a warning, in a file never
# overwritten.
cd "$work/windows"
"$wine" "$exe" keygen "new key" 2>"$work/keygen.err"
grep -qxE "encryption: wrote a new key to new key \(its access list naming you alone\); its check value is [0-9a-f]{6}" \
  "$work/keygen.err" ||
  { echo "keygen said:"; cat "$work/keygen.err"; exit 1; }
grep -qxE '[0-9a-f]{32}' "new key" || { echo "keygen wrote:"; od -c "new key"; exit 1; }
"$wine" "$exe" seal --key-file "new key" "données é.txt" "under the new key" 2>"$work/seal.err"
[ ! -s "$work/seal.err" ] || { echo "sealing under the new key said:"; cat "$work/seal.err"; exit 1; }
# The Linux build warns of the group's bits that Wine gives the file's Unix
# mode for a list that names the user alone: Wine's, not the command's.
"$linux" open --key-file "new key" "under the new key" - 2>/dev/null | cmp - "données é.txt"
cp "new key" "$work/old key"
if "$wine" "$exe" keygen "new key" 2>"$work/keygen.err"; then
  echo "keygen overwrote a key file"
  exit 1
fi
cmp "new key" "$work/old key"
echo "keygen under Wine: a key that seals and opens, in a file it never overwrites"
