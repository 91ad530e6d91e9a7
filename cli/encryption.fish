# Completion of the encryption command's words, for fish (installed in
# vendor_completions.d): the commands, the options of each as its --help
# lists them (tests/check_completion.sh holds the two in step), folders
# after --out and --against, files after --key-file and --exclude-from, and
# files and folders for the paths.

set -l commands seal open verify keygen fingerprint help
# No file names but where a command takes paths.
complete -c encryption -f

# Before the command: the commands, and what the command as a whole takes.
set -l none "not __fish_seen_subcommand_from $commands"
complete -c encryption -n $none -a seal -d 'seal files under the key'
complete -c encryption -n $none -a open -d 'open sealed files under the key'
complete -c encryption -n $none -a verify -d 'tell whether files open under the key'
complete -c encryption -n $none -a keygen -d 'write a new random key'
complete -c encryption -n $none -a fingerprint -d 'tell which key is in use, without showing it'
complete -c encryption -n $none -a help -d 'show how to use the command, or one of its commands'
complete -c encryption -n $none -s V -l version -d 'show the version'

# Every command's help.
complete -c encryption -s h -l help -d 'show the help'

# seal, open and verify: paths to work on.
set -l runs "__fish_seen_subcommand_from seal open verify"
complete -c encryption -n "$runs; and not __fish_prev_arg_in --out --against -j --jobs --exclude" -F
complete -c encryption -n $runs -l follow-links -d 'take the files that links lead to'
complete -c encryption -n $runs -s j -l jobs -x -d 'work on N files at once'
complete -c encryption -n $runs -s q -l quiet -d 'tell only the summary and what went wrong'
complete -c encryption -n $runs -l no-progress -d 'show no progress line'
complete -c encryption -n $runs -l json -d 'a JSON line for each file and for the summary'
complete -c encryption -n $runs -l exclude -x -d 'leave out what matches PATTERN'
complete -c encryption -n $runs -l exclude-from -r -F -d 'leave out what the patterns in FILE match'

# seal and open: the results.
set -l writes "__fish_seen_subcommand_from seal open"
complete -c encryption -n $writes -l out -x -a '(__fish_complete_directories)' \
    -d 'write the results under FOLDER'
complete -c encryption -n $writes -s f -l force -d 'replace destinations that exist'
complete -c encryption -n $writes -l skip-existing -d 'leave destinations that exist as they are'
complete -c encryption -n $writes -s u -l update -d 'replace only destinations older than their sources'
complete -c encryption -n $writes -l delete -d 'remove from FOLDER what no source maps to'
complete -c encryption -n $writes -s n -l dry-run -d 'tell what would be done, and do nothing'
complete -c encryption -n $writes -s p -l preserve -d "give each result its source's times too"
complete -c encryption -n $writes -s v -l verbose -d 'tell each file done'
complete -c encryption -n "__fish_seen_subcommand_from seal" -l allow-sealed \
    -d 'seal sources that are sealed already'

# verify alone.
complete -c encryption -n "__fish_seen_subcommand_from verify" -l against -x \
    -a '(__fish_complete_directories)' -d 'compare with the files of FOLDER'

# The key, for the commands that use it.
complete -c encryption -n "__fish_seen_subcommand_from seal open verify fingerprint" -l key-file \
    -r -F -d 'take the key from FILE'

# keygen: the new key's file; help: a command.
complete -c encryption -n "__fish_seen_subcommand_from keygen" -F
complete -c encryption -n "__fish_seen_subcommand_from keygen" -s q -l quiet \
    -d 'tell nothing when the key is written'
complete -c encryption -n "__fish_seen_subcommand_from help; and not __fish_seen_subcommand_from seal open verify keygen fingerprint" \
    -a "$commands"
