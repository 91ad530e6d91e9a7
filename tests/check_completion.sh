#!/usr/bin/env bash
# The bash completion of the encryption command, sourced into bash and asked
# for a few completions: the commands and each command's options are those
# that the command's --help lists, folders follow --out, files --key-file,
# and paths are files and folders. Run with bash-completion's helpers
# loaded too, where they are installed.
set -uo pipefail
program=$1 completion=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The words of $1, one a line, sorted, on one line again.
sorted() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//'; }

# The options that "encryption $1 --help" lists: "-f, --force ..." and
# "    --out FOLDER ...".
help_options() {
  "$program" $1 --help |
    sed -n -e '/^options:$/,/^$/{' -e 's/^  \(-[A-Za-z]\), \(--[a-z-]*\).*/\1 \2/p' \
      -e 's/^      \(--[a-z-]*\).*/\1/p' -e '}' | tr '\n' ' '
}

checks() {
  local status=0
  # What the completion offers for the words given, the last one the word
  # being completed.
  offered() {
    COMP_WORDS=(encryption "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _encryption
    sorted "${COMPREPLY[*]}"
  }
  expect() {
    local what=$1 want got
    want=$(sorted "$2")
    shift 2
    got=$(offered "$@")
    if [[ $got != "$want" ]]; then
      echo "$what ($mode): offered '$got', not '$want'"
      status=1
    fi
  }

  local commands
  commands=$("$program" --help | sed -n '/^commands:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
  [[ -n $commands ]] || { echo "encryption --help lists no commands"; return 1; }
  expect "the commands" "$commands" ""
  expect "the options of the command as a whole" "$(help_options "")" -
  for command in $commands; do
    expect "the options of $command" "$(help_options "$command")" "$command" -
  done
  expect "a command begun" "seal" se
  expect "a command after help" "open" help op
  expect "nothing after help COMMAND" "" help open ""

  cd "$work" || return 1
  mkdir -p folder other-folder
  : >file
  : >-dash
  expect "folders after --out" "folder other-folder" seal --out ""
  expect "folders after --out=" "folder other-folder" open --out = ""
  expect "a folder begun after --out" "other-folder" seal --out ot
  expect "files after --key-file" "file folder" verify --key-file f
  expect "folders after --against" "folder other-folder" verify --against ""
  expect "files after --exclude-from" "file folder" seal --exclude-from f
  expect "no path for --exclude" "" seal --exclude f
  expect "paths" "file folder" seal -f f
  expect "paths after --" "-dash" seal -- -d
  expect "no path for --jobs" "" seal -j ""
  expect "an option begun" "--skip-existing" seal --sk
  expect "no option verify lacks" "" verify --for
  cd - >/dev/null || return 1
  return $status
}

status=0
mode=plain
(source "$completion" && checks) || status=1
for helpers in /usr/share/bash-completion/bash_completion /etc/bash_completion; do
  if [[ -r $helpers ]]; then
    mode=bash-completion
    (source "$helpers" && source "$completion" && checks) || status=1
    break
  fi
done
[[ $status == 0 ]] && echo "the completion offers what --help lists"
exit $status
