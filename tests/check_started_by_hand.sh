#!/usr/bin/env bash
# Starts a test program as a user would by hand, by its bare name found on
# PATH, from a folder that holds another program of the same name, with an
# environment that sends it to start itself again under the test key. Its
# death tests start the program again in a child: that child must be this
# program, not whatever the current folder holds under its name.
#
#   tests/check_started_by_hand.sh PROGRAM GTEST_FILTER
set -euo pipefail
program=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
name=$(basename "$program")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '#!/bin/sh\necho "the program of the current folder ran" >&2\nexit 7\n' >"$work/$name"
chmod +x "$work/$name"
cd "$work"
status=0
env -i PATH="$(dirname "$program"):/usr/bin:/bin" ENCRYPTION_KEY_FILE=/nonexistent \
  "$name" --gtest_filter="$2" >output.txt 2>&1 || status=$?
if ((status != 0)) || grep -q 'of the current folder ran' output.txt; then
  cat output.txt >&2
  echo "$name started by hand as '$name' from $work: status $status" >&2
  exit 1
fi
grep -q '^\[  PASSED  \] [1-9]' output.txt || { cat output.txt >&2; echo "no test ran" >&2; exit 1; }
echo "$name started by hand by its bare name: its death tests ran it, not the current folder's"
