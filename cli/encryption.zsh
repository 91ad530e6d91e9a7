#compdef encryption
# Completion of the encryption command's words, for zsh (installed as
# _encryption in a folder of $fpath): the commands, the options of each as
# its --help lists them (tests/check_completion.sh holds the two in step),
# folders after --out and --against, files after --key-file and
# --exclude-from, and files and folders for the paths.

# The _arguments descriptions of the options of command |1|, into |reply|; false
# for a word that is no command.
_encryption_options() {
  local -a help=('(- *)'{-h,--help}'[show the help]')
  local -a key=('--key-file=[take the key from FILE ("-": standard input)]:key file:_files')
  local -a walk=(
    '--follow-links[take the files that links in the folders walked lead to]'
    '(-j --jobs)'{-j+,--jobs=}'[work on N files at once]:number of files at once: '
    '*--exclude=[leave out the files and folders that match PATTERN]:pattern: '
    '*--exclude-from=[leave out what the patterns in FILE match]:file of patterns:_files'
    '(-q --quiet)'{-q,--quiet}'[tell only the summary and what went wrong]'
    '--no-progress[show no progress line]'
    '--json[write a JSON line for each file and for the summary on standard output]'
  )
  local -a write=(
    '--out=[write the results under FOLDER]:folder:_files -/'
    '(-f --force --skip-existing)'{-f,--force}'[replace destinations that exist]'
    '(-f --force -u --update --skip-existing)--skip-existing[leave destinations that exist as they are]'
    '(-u --update --skip-existing)'{-u,--update}'[replace only destinations older than their sources]'
    '--delete[remove from FOLDER what no source maps to (with --out)]'
    '(-n --dry-run)'{-n,--dry-run}'[tell what would be done, and do nothing]'
    '(-p --preserve)'{-p,--preserve}"[give each result its source's times too]"
    '(-v --verbose)'{-v,--verbose}'[tell each file done]'
  )
  case $1 in
    seal) reply=($write '--allow-sealed[seal sources that are sealed already]' $walk $key $help) ;;
    open) reply=($write $walk $key $help) ;;
    verify) reply=('--against=[compare with the files of FOLDER]:folder:_files -/' $walk $key $help) ;;
    keygen) reply=('(-q --quiet)'{-q,--quiet}'[tell nothing when the key is written]' $help) ;;
    fingerprint) reply=($key $help) ;;
    help) reply=($help) ;;
    *) return 1 ;;
  esac
}

_encryption() {
  local -a commands=(
    'seal:seal files under the key'
    'open:open sealed files under the key'
    'verify:tell whether files open under the key, and to how many bytes'
    'keygen:write a new random key'
    'fingerprint:tell which key is in use, without showing it'
    'help:show how to use the command, or one of its commands'
  )
  if ((CURRENT == 2)); then
    if [[ $PREFIX == -* ]]; then
      _arguments '(- *)'{-h,--help}'[show the help]' '(- *)'{-V,--version}'[show the version]'
    else
      _describe -t commands 'encryption command' commands
    fi
    return
  fi
  local command=$words[2]
  local -a reply
  _encryption_options "$command" || return 1
  # The command's own words, as _arguments takes them.
  shift words
  ((CURRENT--))
  case $command in
    help) _arguments $reply '1:command:(seal open verify keygen fingerprint help)' ;;
    keygen) _arguments -s $reply '1:new key file:_files' ;;
    fingerprint) _arguments -s $reply ;;
    *) _arguments -s -S $reply '*:path:_files' ;;
  esac
}

_encryption "$@"
