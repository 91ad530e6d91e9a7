# Completion of the encryption command's words, for bash: the commands, the
# options of each (as its --help lists them; tests/check_completion.sh holds
# the two in step), folders after --out and --against (and --out=, one
# word or three), files after --key-file and --exclude-from, nothing after
# --exclude (a pattern), and files and folders for the paths. It uses bash-completion's helpers when they are
# loaded, and plain compgen when not.

_encryption_commands="seal open verify keygen fingerprint help"

# The options of command |1|, as its --help lists them; of the command as a
# whole when |1| is empty.
_encryption_options() {
  case $1 in
    "") echo "--help -h --version -V" ;;
    seal)
      echo "--out --force -f --skip-existing --update -u --delete --dry-run -n" \
        "--follow-links --preserve -p --jobs -j --quiet -q --verbose -v --no-progress" \
        "--exclude --exclude-from --allow-sealed --key-file --json --help -h"
      ;;
    open)
      echo "--out --force -f --skip-existing --update -u --delete --dry-run -n" \
        "--follow-links --preserve -p --jobs -j --quiet -q --verbose -v --no-progress" \
        "--exclude --exclude-from --key-file --json --help -h"
      ;;
    verify)
      echo "--follow-links --jobs -j --quiet -q --no-progress --exclude --exclude-from" \
        "--against --key-file --json --help -h"
      ;;
    keygen) echo "--quiet -q --help -h" ;;
    fingerprint) echo "--key-file --help -h" ;;
    help) echo "--help -h" ;;
  esac
}

# COMPREPLY: the files and folders whose names begin with |2|, or with |1|
# "-d" the folders alone.
_encryption_paths() {
  if declare -F _filedir >/dev/null; then
    cur=$2 _filedir $1
    return
  fi
  # Outside a completion (a test calling the function) there is no option
  # to set.
  compopt -o filenames 2>/dev/null
  local IFS=$'\n'
  if [[ $1 == -d ]]; then
    COMPREPLY=($(compgen -d -- "$2"))
  else
    COMPREPLY=($(compgen -f -- "$2"))
  fi
}

_encryption() {
  COMPREPLY=()
  local cur=${COMP_WORDS[COMP_CWORD]} prev=
  ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
  # The option whose value |cur| may be. "--out=FOLDER" comes as three words
  # (bash breaks words at "="): --out, =, FOLDER.
  local option=$prev
  if [[ $cur == = ]]; then
    cur=
  elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then
    option=${COMP_WORDS[COMP_CWORD - 2]}
  fi

  # The command: the first word after "encryption" that is no option; and
  # whether "--" has ended the options after it.
  local command= at=0 ended= i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ -z $command ]]; then
      [[ ${COMP_WORDS[i]} != -* ]] && command=${COMP_WORDS[i]} at=$i
    elif [[ ${COMP_WORDS[i]} == -- ]]; then
      ended=1
    fi
  done
  local options
  options=$(_encryption_options "$command")
  if [[ -z $command || ($command == help && $cur != -* && $at == $((COMP_CWORD - 1))) ]]; then
    [[ -z $command && $cur != -* ]] && options=
    COMPREPLY=($(compgen -W "$_encryption_commands $options" -- "$cur"))
    return
  fi
  [[ -z $options || $command == help ]] && [[ $cur != -* ]] && return

  case $option in
    --out | --against)
      _encryption_paths -d "$cur"
      return
      ;;
    --key-file | --exclude-from)
      _encryption_paths "" "$cur"
      return
      ;;
    --jobs | -j | --exclude)
      return # a number, a pattern
      ;;
  esac
  # "--out=FOLDER" as one word, where "=" breaks no words: the path after
  # the "=", the option kept before each.
  if [[ -z $ended && $cur == --*=* ]]; then
    local name=${cur%%=*} value=${cur#*=} kind=
    case $name in
      --out) kind=-d ;;
      --key-file) ;;
      *) return ;;
    esac
    _encryption_paths "$kind" "$value"
    COMPREPLY=("${COMPREPLY[@]/#/$name=}")
    return
  fi
  if [[ -z $ended && $cur == -* ]]; then
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
    return
  fi
  _encryption_paths "" "$cur"
}

complete -F _encryption encryption
