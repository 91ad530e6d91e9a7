#!/usr/bin/env bash
# Times the encryption command on folders of many files beside cp -r, in one
# run, and prints a markdown table: the measure, our time, cp's, the ratio
# (ours / cp's) and the target.
#
#   scripts/bench_folders.sh [--quick] [BUILD_FOLDER]   (build by default)
#
# - `encryption seal --out DEST SRC`, 1,000 new files of 10,000 random bytes
#   on the local disk (a folder under the build folder, or $TMPDIR, or
#   /var/tmp: the first that is not a memory file system), against
#   `cp -r SRC DEST2 && sync -f DEST2`: the command's success means that its
#   files are on the disk, so cp's copy is made durable too;
# - the same with 50,000 files of 1,000 bytes on a memory file system (the
#   first tmpfs of FOLDER_BENCH_MEMORY, /dev/shm, /run/shm, $XDG_RUNTIME_DIR
#   and /tmp), against `cp -r` alone; skipped, with a note, where there is
#   none;
# - `encryption seal -u --out DEST SRC` over those 50,000 files once DEST is
#   up to date (sealed once, untimed, and kept), so that there is nothing to
#   do, against `cp -r` of the tree into a fresh folder, in memory too;
# - on the Windows build, where it and Wine are there (FOLDER_BENCH_WINDOWS
#   names its build folder, build-windows by default), `encryption.exe seal
#   --out` of 1,000 files of 10,000 bytes on the local disk under Wine,
#   against `xcopy /e /i` under Wine: both given Windows paths (Z:\...), one
#   wineserver kept up for the whole measure, so that each side pays the
#   same start-up;
# - the command's peak memory (its largest resident set, from GNU time, in
#   MB of 10^6 bytes) over 100,000 files of 100 bytes, in one run, on the
#   memory file system where there is one.
#
# The sources are made once per measure and their bytes put on the disk
# before any timing; a copy by each side, untimed, warms the page cache.
# Each timed measure then runs FOLDER_BENCH_REPS times (5 by default) a side,
# the two sides taking turns, each into a fresh destination, and the median
# is reported. FOLDER_BENCH_SCALE divides the file counts; --quick, which the
# test script uses to keep the benchmark working, sets it to 20 and the
# repetitions to 3. The key is a fixed test key, set here, never printed.
set -euo pipefail
cd "$(dirname "$0")/.."

scale=${FOLDER_BENCH_SCALE:-1}
reps=${FOLDER_BENCH_REPS:-5}
build=build
for arg in "$@"; do
  case $arg in
    --quick)
      scale=${FOLDER_BENCH_SCALE:-20}
      reps=${FOLDER_BENCH_REPS:-3}
      ;;
    -*)
      echo "usage: scripts/bench_folders.sh [--quick] [BUILD_FOLDER]" >&2
      exit 2
      ;;
    *) build=$arg ;;
  esac
done
if ! [[ $scale =~ ^[1-9][0-9]*$ && $reps =~ ^[1-9][0-9]*$ ]]; then
  echo "bench_folders: FOLDER_BENCH_SCALE and FOLDER_BENCH_REPS are whole numbers from 1" >&2
  exit 2
fi
command=$PWD/$build/encryption
[[ $build = /* ]] && command=$build/encryption
if [ ! -x "$command" ]; then
  echo "bench_folders: no $command; build first" >&2
  exit 1
fi
if ! /usr/bin/time -f %M true 2>/dev/null; then
  echo "bench_folders: GNU time (/usr/bin/time) is missing; scripts/setup.sh installs it" >&2
  exit 1
fi
export ENCRYPTION_KEY=2b7e151628aed2a6abf7158809cf4f3c
unset ENCRYPTION_KEY_FILE
export LC_ALL=C

# The file system type of the folder |$1|.
fs_type() {
  findmnt -n -f -o FSTYPE -T "$1" 2>/dev/null || stat -f -c %T "$1"
}
is_memory() {
  case $(fs_type "$1") in tmpfs | ramfs) return 0 ;; *) return 1 ;; esac
}

work_folders=()
cleanup() {
  for folder in "${work_folders[@]}"; do rm -rf "$folder"; done
}
trap cleanup EXIT
# Makes |work| a new, empty folder for this run under |$1|, removed at exit.
new_work_folder() {
  work=$(mktemp -d "$1/encryption-folder-bench.XXXXXX")
  work_folders+=("$work")
}

local_base=
for candidate in "$build" "${TMPDIR:-}" /var/tmp; do
  if [ -n "$candidate" ] && [ -d "$candidate" ] && [ -w "$candidate" ] && ! is_memory "$candidate"; then
    local_base=$candidate
    break
  fi
done
# Only the places meant for anyone's files: not every tmpfs mount is.
memory_base=
for candidate in "${FOLDER_BENCH_MEMORY:-}" /dev/shm /run/shm "${XDG_RUNTIME_DIR:-}" /tmp; do
  if [ -n "$candidate" ] && [ -d "$candidate" ] && [ -w "$candidate" ] && is_memory "$candidate"; then
    memory_base=$candidate
    break
  fi
done

# make_sources FOLDER COUNT BYTES: COUNT files of BYTES random bytes in
# FOLDER, 1,000 to a subfolder, their bytes then put on the disk.
make_sources() {
  local folder=$1 count=$2 bytes=$3 made=0 part=0 now
  mkdir -p "$folder"
  while ((made < count)); do
    now=$((count - made < 1000 ? count - made : 1000))
    mkdir "$folder/part$part"
    head -c $((now * bytes)) /dev/urandom | split -b "$bytes" -a 3 -d - "$folder/part$part/file"
    made=$((made + now))
    part=$((part + 1))
  done
  sync -f "$folder"
}

# Seconds since the epoch, to the microsecond.
now() { echo "$EPOCHREALTIME"; }

# time_side LIST DEST ARGS...: runs one side into the fresh destination
# DEST, which must then hold all $expected files, and appends its wall time
# in seconds to the array LIST.
time_side() {
  local -n times=$1
  local dest=$2 start end written
  shift 2
  start=$(now)
  if ! "$@" >"$work/log" 2>&1; then
    echo "bench_folders: failed: $*" >&2
    cat "$work/log" >&2
    exit 1
  fi
  end=$(now)
  written=$(find "$dest" -type f | wc -l)
  if ((written != expected)); then
    echo "bench_folders: $* left $written files, not $expected" >&2
    exit 1
  fi
  times+=("$(awk -v s="$start" -v e="$end" 'BEGIN { printf "%.6f", e - s }')")
  # A destination to bring up to date again is kept for the next round.
  if [ "$dest" != "${keep_dest:-}" ]; then rm -rf "$dest"; fi
  sync -f "$work" # the removal is no part of the next side's time
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
    print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

cp_durable() {
  cp -r "$1" "$2" && sync -f "$2"
}

# |$1| with its thousands separated by commas.
grouped() { sed -e ':a' -e 's/\([0-9]\)\([0-9]\{3\}\)\($\|,\)/\1,\2\3/' -e 'ta' <<<"$1"; }
rows=()
notes=()

# measure_speed BASE COUNT BYTES WHERE TARGET LABEL REFERENCE...: the timed
# measure; REFERENCE is the command of the other side, given SRC and DEST,
# and LABEL how the table names it.
measure_speed() {
  local base=$1 count=$(($2 / scale > 0 ? $2 / scale : 1)) bytes=$3 where=$4 target=$5 label=$6
  shift 6
  local reference=("$@")
  new_work_folder "$base"
  expected=$count
  make_sources "$work/src" "$count" "$bytes"
  # Warm the page cache for both sides: one copy each, untimed.
  # shellcheck disable=SC2034 # filled by time_side
  local warm_ours=() warm_theirs=() ours=() theirs=() i
  time_side warm_ours "$work/ours" "$command" seal --out "$work/ours" "$work/src"
  time_side warm_theirs "$work/theirs" "${reference[@]}" "$work/src" "$work/theirs"
  for ((i = 0; i < reps; ++i)); do
    time_side ours "$work/ours" "$command" seal --out "$work/ours" "$work/src"
    time_side theirs "$work/theirs" "${reference[@]}" "$work/src" "$work/theirs"
  done
  local our_median their_median
  our_median=$(median "${ours[@]}")
  their_median=$(median "${theirs[@]}")
  rows+=("$(awk -v what="\`seal --out\`, $(grouped "$count") files of $(grouped "$bytes") B, $where" \
    -v o="$our_median" -v t="$their_median" -v target="$target" -v ref="$label" \
    'BEGIN { printf "| %s | %.3f s | %.3f s (%s) | %.2f× | %s |", what, o, t, ref, o / t, target }')")
  rm -rf "$work"
}

# measure_update BASE COUNT BYTES WHERE TARGET: `seal -u --out` into a
# destination already up to date (sealed once, untimed), against `cp -r`
# into a fresh one. The command must find every result up to date.
measure_update() {
  local base=$1 count=$(($2 / scale > 0 ? $2 / scale : 1)) bytes=$3 where=$4 target=$5
  new_work_folder "$base"
  expected=$count
  make_sources "$work/src" "$count" "$bytes"
  keep_dest=$work/ours
  # shellcheck disable=SC2034 # filled by time_side
  local warm_ours=() warm_theirs=() ours=() theirs=() i
  time_side warm_ours "$work/ours" "$command" seal --out "$work/ours" "$work/src"
  time_side warm_theirs "$work/theirs" cp -r "$work/src" "$work/theirs"
  for ((i = 0; i < reps; ++i)); do
    time_side ours "$work/ours" "$command" seal -u --out "$work/ours" "$work/src"
    if ! grep -q "sealed 0 files (0 bytes), up to date $(grouped "$count"), refused 0" "$work/log"; then
      echo "bench_folders: seal -u found something to do:" >&2
      cat "$work/log" >&2
      exit 1
    fi
    time_side theirs "$work/theirs" cp -r "$work/src" "$work/theirs"
  done
  keep_dest=
  local our_median their_median
  our_median=$(median "${ours[@]}")
  their_median=$(median "${theirs[@]}")
  rows+=("$(awk -v what="\`seal -u --out\`, nothing to do, $(grouped "$count") files of $(grouped "$bytes") B, $where" \
    -v o="$our_median" -v t="$their_median" -v target="$target" \
    'BEGIN { printf "| %s | %.3f s | %.3f s (`cp -r`) | %.2f× | %s |", what, o, t, o / t, target }')")
  rm -rf "$work"
}

# The machine, and the command line that gives these figures again.
machine="$(nproc) processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
hypervisor=$(lscpu 2>/dev/null | sed -n 's/^Hypervisor vendor: *//p' || true)
[ -z "$hypervisor" ] || machine+=" (a $hypervisor virtual machine)"
echo "The encryption command on folders beside cp -r, $(grouped "$reps") runs a side, median" \
  "wall time; $machine, $(uname -sr)."
echo "Reproduce: FOLDER_BENCH_SCALE=$scale FOLDER_BENCH_REPS=$reps scripts/bench_folders.sh $build"
if ((scale > 1)); then echo "Quick run: every file count divided by $scale."; fi

if [ -n "$local_base" ]; then
  local_path=$(cd "$local_base" && pwd)
  echo "Local disk: $local_path, $(fs_type "$local_base") on $(findmnt -n -o SOURCE -T "$local_base" 2>/dev/null || echo '?')."
  measure_speed "$local_base" 1000 10000 "local disk ($(fs_type "$local_base")), durable" "≤ 1.5×" \
    "\`cp -r\` + \`sync -f\`" cp_durable
else
  notes+=("No local disk folder (the build folder, \$TMPDIR and /var/tmp are all in memory): the durable measure is skipped.")
fi
if [ -n "$memory_base" ]; then
  echo "Memory file system: $memory_base ($(fs_type "$memory_base"))."
  measure_speed "$memory_base" 50000 1000 "memory ($(fs_type "$memory_base"))" "≤ 0.5×" \
    "\`cp -r\`" cp -r
  measure_update "$memory_base" 50000 1000 "memory ($(fs_type "$memory_base"))" "≤ 0.2×"
else
  notes+=("No memory file system (none of \$FOLDER_BENCH_MEMORY, /dev/shm, /run/shm, \$XDG_RUNTIME_DIR and /tmp is a tmpfs): the 50,000-file measure is skipped, and peak memory taken on the local disk.")
fi

# The Windows command under Wine beside Wine's xcopy.
windows_build=${FOLDER_BENCH_WINDOWS:-build-windows}
windows_command=$windows_build/encryption.exe
[[ $windows_command = /* ]] || windows_command=$PWD/$windows_command
if [ -n "$local_base" ] && [ -f "$windows_command" ] && command -v wine >/dev/null; then
  export WINEPREFIX=${WINEPREFIX:-$(cd "$windows_build" && pwd)/wineprefix} WINEDEBUG=-all
  wineserver -p 2>/dev/null || true
  # A Linux path as Windows programs see it under Wine, whose drive Z: is /.
  windows_path() { printf 'Z:%s' "${1//\//\\}"; }
  # measure_speed runs the command as `COMMAND seal --out DEST SRC`.
  windows_seal() { wine "$windows_command" seal --out "$(windows_path "$3")" "$(windows_path "$4")"; }
  windows_xcopy() { wine xcopy /e /i /q "$(windows_path "$1")" "$(windows_path "$2")" >/dev/null; }
  saved_command=$command
  command=windows_seal
  measure_speed "$local_base" 1000 10000 "local disk, Windows build under Wine" "≤ 2×" \
    "\`xcopy /e /i\` under Wine" windows_xcopy
  command=$saved_command
  rows[-1]=${rows[-1]/\`seal --out\`/\`encryption.exe seal --out\`}
  wineserver -k 2>/dev/null || true
elif [ -f "$windows_command" ]; then
  notes+=("The Windows build is there but Wine or a local disk folder is not: its measure is skipped.")
fi

# Peak memory: one run over many tiny files.
peak_base=${memory_base:-$local_base}
if [ -n "$peak_base" ]; then
  new_work_folder "$peak_base"
  count=$((100000 / scale > 0 ? 100000 / scale : 1))
  make_sources "$work/src" "$count" 100
  if ! /usr/bin/time -f %M -o "$work/peak" "$command" seal --out "$work/ours" "$work/src" \
    >"$work/log" 2>&1; then
    echo "bench_folders: failed: encryption seal --out over $count files" >&2
    cat "$work/log" >&2
    exit 1
  fi
  if (($(find "$work/ours" -type f | wc -l) != count)); then
    echo "bench_folders: encryption seal --out did not write all $count files" >&2
    exit 1
  fi
  rows+=("$(awk -v kib="$(tail -n 1 "$work/peak")" -v what="peak memory, \`seal --out\` of $(grouped "$count") files of 100 B, $(fs_type "$peak_base")" \
    'BEGIN { printf "| %s | %.1f MB | — | — | ≤ 64 MB |", what, kib * 1024 / 1e6 }')")
  rm -rf "$work"
fi

echo
echo "| measure | ours | reference | ours / reference | target |"
echo "|---|---:|---:|---:|---:|"
printf '%s\n' "${rows[@]}"
for note in "${notes[@]}"; do echo "$note"; done
