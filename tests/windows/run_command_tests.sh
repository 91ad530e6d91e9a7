#!/usr/bin/env bash
# run_command_tests.sh BUILD_DIR WINE [JOBS]: runs the command's tests of the
# x86-64 Linux build in build/ against BUILD_DIR/encryption.exe, started by
# WINE (wine, or wine64 for the 64-bit build), JOBS at once (2 by default).
# The cases that only POSIX has are skipped there, each telling why; the
# Windows cases (tests/cli_windows_test.cpp) run only there. WINEPREFIX and
# the Wine server are the caller's: one server kept up for the whole run
# (wineserver -p) keeps each start of the program short.
set -euo pipefail
build_dir=$1 wine=$2 jobs=${3:-2}
command="$(cd "$build_dir" && pwd)/encryption.exe"
[ -f "$command" ] || { echo "no $command to test"; exit 1; }
# The test suites of the programs that run the command, as gtest names them.
suites='^(CliTest|CliWalkRulesTest|CliKeyTest|CliRunTest|CliUpdateTest|SealedSourcesTest|PipesTest|CliWindowsTest|CliFolderFaultsTest|KeygenFaultsTest|SingleFileFaultsTest|RunSignalsTest|CliRacesTest|CliSignalsTest)\.'
log="$build_dir/command-tests.log"
started=$SECONDS
status=0
ENCRYPTION_TEST_COMMAND=$command ENCRYPTION_TEST_LAUNCHER=$wine \
  ctest --test-dir build -R "$suites" -j "$jobs" --output-on-failure >"$log" 2>&1 || status=$?
# What failed in full, and the count of each outcome.
[ "$status" -eq 0 ] || cat "$log"
grep -E "tests passed|tests failed" "$log" || true
echo "the command's tests against $command: $(grep -c '\*\*\*Skipped' "$log") skipped," \
  "in $((SECONDS - started)) s"
exit "$status"
