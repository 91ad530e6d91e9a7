#!/usr/bin/env bash
# The completions of the encryption command. Bash's, sourced into bash and
# asked for a few completions: the commands and each command's options are
# those that the command's --help lists, folders follow --out (and the "="
# of --out=), files --key-file, and paths are files and folders. Run with
# bash-completion's helpers loaded too, where they are installed. Zsh's and
# fish's (the third and fourth arguments) are read by their shell (zsh -n,
# fish -n) and asked what they offer where that shell is installed: the
# commands and each command's options exactly as the --help lists them,
# nothing missing and nothing more; where it is not, each name the --help
# lists is searched for in the file.
set -uo pipefail
program=$1 completion=$2 zsh_completion=${3:+$(realpath "$3")} fish_completion=${4:+$(realpath "$4")}
work=$(mktemp -d) empty=$(mktemp -d)
trap 'rm -rf "$work" "$empty"' EXIT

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
  expect "folders after --out= in one word" "--out=folder --out=other-folder" seal --out=
  expect "a folder begun after --out= in one word" "--out=other-folder" open --out=ot
  expect "files after --key-file= in one word" "--key-file=file --key-file=folder" verify --key-file=f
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

# Whether every word of $2 is among the words of $3; tells those missing,
# for $1, when not.
covers() {
  local what=$1 word missing=
  for word in $2; do
    [[ " $3 " == *" $word "* ]] || missing+=" $word"
  done
  [[ -z $missing ]] && return 0
  echo "$what: does not offer$missing"
  return 1
}

# Whether the words of $2 and of $3 are the same; tells, for $1, those of $2
# not offered and those offered beyond $2, when not.
same() {
  local what=$1 want got word missing= extra=
  want=$(sorted "$(tr '\n' ' ' <<<"$2")") got=$(sorted "$(tr '\n' ' ' <<<"$3")")
  for word in $want; do
    [[ " $got " == *" $word "* ]] || missing+=" $word"
  done
  for word in $got; do
    [[ " $want " == *" $word "* ]] || extra+=" $word"
  done
  [[ -z $missing && -z $extra ]] && return 0
  [[ -n $missing ]] && echo "$what: does not offer$missing"
  [[ -n $extra ]] && echo "$what: offers$extra, which the --help does not list"
  return 1
}

# What zsh's completion offers: _arguments and _describe stand-ins print
# the options described and the commands that the completion hands them.
zsh_offers() {
  (cd "$work" && zsh -fc '
    _arguments() {
      # the flags of _arguments (-s, -S) come before the options.
      while [[ $1 == -[a-zA-Z] ]]; do shift; done
      local option; for option in "$@"; do print -r -- "$option"; done
    }
    _describe() { print -rl -- ${(P)4%%:*} }
    words=(encryption "$@"); CURRENT=${#words}; PREFIX=${words[-1]}; source "$0"' "$zsh_completion" "$@") |
    sed -e 's/^([^)]*)//' -e 's/^\*//' -e 's/[]+=:[].*//' | grep -E '^-{0,2}[a-zA-Z]' | tr '\n' ' '
}

# What fish's completion offers for the words of $1, in $work, or in an
# empty folder for $2 "options" (fish offers the files there too).
fish_offers() {
  local where=$work
  [[ ${2:-} == options ]] && where=$empty
  (cd "$where" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$fish_completion" \
    "encryption $1") | cut -f 1 | tr '\n' ' '
}

# Each shell's own file: the commands, and each command's options, those of
# its --help.
other_shells() {
  local shell=$1 file=$2 status=0 command offered
  local commands
  commands=$("$program" --help | sed -n '/^commands:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p')
  if ! command -v "$shell" >/dev/null; then
    # No such shell here: each name must at least stand in the file.
    echo "$shell is not installed: the names in $file searched for alone"
    offered=$(grep -oE -- '(^|[^a-zA-Z-])-{1,2}[a-zA-Z][a-z-]*|[a-z]+' "$file" |
      sed 's/^[^a-zA-Z-]//' | sort -u | tr '\n' ' ')
    # fish names options without their dashes (-l force, -s f).
    [[ $shell == fish ]] &&
      offered+=" $(grep -oE -- ' -[ls] [a-zA-Z][a-z-]*' "$file" | sed -e 's/ -l /--/' -e 's/ -s /-/' |
        tr '\n' ' ')"
    covers "$shell: the commands" "$commands" "$offered" || status=1
    for command in "" $commands; do
      covers "$shell: the options of ${command:-the command as a whole}" \
        "$(help_options "$command")" "$offered" || status=1
    done
    return $status
  fi
  "$shell" -n "$file" || { echo "$shell cannot read $file"; return 1; }
  if [[ $shell == zsh ]]; then
    same "zsh: the commands" "$commands" "$(zsh_offers "")" || status=1
    same "zsh: the options of the command as a whole" "$(help_options "")" \
      "$(zsh_offers -)" || status=1
    for command in $commands; do
      same "zsh: the options of $command" "$(help_options "$command")" \
        "$(zsh_offers "$command" "")" || status=1
    done
  else
    same "fish: the commands" "$commands" "$(fish_offers "")" || status=1
    same "fish: the options of the command as a whole" "$(help_options "")" \
      "$(fish_offers - options)" || status=1
    for command in $commands; do
      same "fish: the options of $command" "$(help_options "$command")" \
        "$(fish_offers "$command -" options)" || status=1
    done
    mkdir -p "$work/folder" "$work/other-folder"
    : >"$work/file"
    local folders
    folders=$(sorted "$(fish_offers "seal --out ")")
    [[ $folders == "folder/ other-folder/" ]] ||
      { echo "fish: offered '$folders' after --out, not the folders"; status=1; }
  fi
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
[[ -n $zsh_completion ]] && { other_shells zsh "$zsh_completion" || status=1; }
[[ -n $fish_completion ]] && { other_shells fish "$fish_completion" || status=1; }
[[ $status == 0 ]] && echo "the completions offer what --help lists"
exit $status
