#!/usr/bin/env bash
# Sends Ctrl-C to control_events.exe as a console sends it, and checks that
# the event only marked the process as asked to stop, told as SIGINT (2)
# and "Ctrl-C", and that it then ended as it chose, with status 130:
#
#   check_control_events.sh WINE PROGRAM
#
# Wine turns a SIGINT to the program's process into the console's Ctrl-C
# event, which the program's handler takes on a thread of its own. The
# signal is sent once the program says its handler is in place.
set -euo pipefail
wine=$1 program=$2
coproc "$wine" "$program"
pid=$COPROC_PID
trap 'kill -KILL "$pid" 2>/dev/null || true' EXIT
# The program's stdout is in text mode: its lines end with "\r\n".
read -r line <&"${COPROC[0]}"
line=${line%$'\r'}
[ "$line" = waiting ] || { echo "the program said '$line', not waiting"; exit 1; }
kill -INT "$pid"
read -r line <&"${COPROC[0]}" || line="(nothing: the process ended)"
status=0
wait "$pid" || status=$?
line=${line%$'\r'}
[ "$line" = "2 Ctrl-C" ] || { echo "after Ctrl-C the program said '$line'"; exit 1; }
[ "$status" -eq 130 ] || { echo "after Ctrl-C the program ended with $status, not 130"; exit 1; }
echo "Ctrl-C: marked the process as stopped by SIGINT (Ctrl-C), which ended with 130"
