#!/usr/bin/env bash
# The manual page keeps step with the encryption command: every usage line
# that --help prints, for the command as a whole and for each of the
# commands that it lists, stands in the page's synopsis; every option that
# any --help lists, short and long, has an entry of its own in the page; and
# the page mentions every word of the list below; and every limit that the
# page states (the largest source, the largest sealed file, the deepest
# folder, the most jobs) is the program's own, as its help and its
# refusals tell it.
set -euo pipefail
program=$1 page=$2
# Roff as plain text: fonts dropped, escaped hyphens made plain.
plain() { sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g'; }
text=$(plain <"$page")
# The tags of the page's entries, as plain text: the line after each .TP
# ("-f, --force", "-j N, --jobs N, -jN, --jobs=N", "--out FOLDER, ...").
tags=$(awk 'previous == ".TP" { print } { previous = $0 }' "$page" | plain)
status=0

# Whether an entry's tag names |option| in its own right: as a word of the
# tag, with nothing but a space, a comma or "=" after it, not as a part of
# another option ("-f" of "--force", "-j" of "-jN", "--out" of "--output").
described() {
  grep -qE -- "(^|[ ,])$1([ ,=]|\$)" <<<"$tags"
}

overall=$("$program" --help) || { echo "encryption --help failed"; exit 1; }
# The commands, from the overall help's list: "  seal    seal files ...".
commands=$(sed -n '/^commands:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' <<<"$overall")
[[ -n $commands ]] || { echo "encryption --help lists no commands"; exit 1; }
for command in "" $commands; do
  asked="encryption ${command:+$command }--help"
  help=$("$program" $command --help) || { echo "$asked failed"; exit 1; }
  usage_lines=$(grep -E '^(usage: |       )encryption' <<<"$help") ||
    { echo "$asked shows no usage"; exit 1; }
  while IFS= read -r line; do
    usage=$(printf '%s\n' "$line" | sed -e 's/^usage: //' -e 's/^[[:space:]]*//')
    if ! grep -qxF -- "$usage" <<<"$text"; then
      echo "the manual page lacks the usage line: $usage"
      status=1
    fi
  done <<<"$usage_lines"
  # Each option line of the help: "  -f, --force ..." or "      --out FOLDER ...";
  # its long name, and its short one when it has one.
  section=$(sed -n '/^options:$/,/^$/p' <<<"$help")
  long=$(sed -n 's/^  \(-[A-Za-z], \)\{0,1\} *\(--[a-z-]*\).*/\2/p' <<<"$section")
  short=$(sed -n 's/^  \(-[A-Za-z]\), --.*/\1/p' <<<"$section")
  [[ -n $long ]] || { echo "$asked lists no options"; status=1; }
  for option in $long $short; do
    described "$option" || { echo "the manual page has no entry for $option ($asked)"; status=1; }
  done
done
# The options that the page describes whatever the help lists, each in an
# entry of its own; then the words it mentions.
for option in --out --force -f --skip-existing --follow-links --preserve -p --jobs -j \
  --quiet -q --no-progress --allow-sealed --key-file --help -h --version -V; do
  described "$option" || { echo "the manual page has no entry for $option"; status=1; }
done
for word in seal open verify keygen fingerprint help ENCRYPTION_KEY ENCRYPTION_KEY_FILE TERM \
  'standard input' 'standard output' 'EXIT STATUS' EXAMPLES 'bash-completion'; do
  grep -qF -- "$word" <<<"$text" || { echo "the manual page does not mention $word"; status=1; }
done

# The limits, as the program tells them: in seal's help, and in the
# refusals of a stream too large to open and of a --jobs out of range. The
# key is a throwaway one: nothing is sealed or opened with it.
seal_help=$("$program" seal --help)
largest_source=$(tr '\n' ' ' <<<"$seal_help" | sed -n 's/.*at most \([0-9,]*\) bytes.*/\1/p')
deepest=$(tr '\n' ' ' <<<"$seal_help" | sed -n 's/.*more than \([0-9,]*\) levels deep.*/\1/p')
refusal=$(head -c 20000 /dev/zero | env -u ENCRYPTION_KEY_FILE \
  ENCRYPTION_KEY=000102030405060708090a0b0c0d0e0f "$program" open - /dev/null 2>&1 || true)
largest_sealed=$(sed -n 's/.*is at most \([0-9,]*\) bytes long.*/\1/p' <<<"$refusal")
jobs=$("$program" seal -j 0 a b 2>&1 || true)
most_jobs=$(sed -n 's/.*from 1 to \([0-9,]*\), not 0.*/\1/p' <<<"$jobs")
for limit in largest_source deepest largest_sealed most_jobs; do
  [[ -n ${!limit} ]] || { echo "the program does not tell its $limit"; exit 1; }
done
flat=$(tr '\n' ' ' <<<"$text")
for phrase in "at most $largest_source bytes" "at most $largest_sealed bytes" \
  "more than $deepest levels" "from 1 to $most_jobs"; do
  grep -qF -- "$phrase" <<<"$flat" || { echo "the manual page does not say: $phrase"; status=1; }
done
# A limit stated in the page's words that is none of the program's: a
# number left behind when a limit changed.
while IFS= read -r stated; do
  [[ -z $stated ]] && continue
  number=$(grep -oE '[0-9][0-9,]*' <<<"$stated" | tail -n 1)
  case "$stated" in
    *bytes) [[ $number == "$largest_source" || $number == "$largest_sealed" ]] ;;
    *levels) [[ $number == "$deepest" ]] ;;
    *) [[ $number == "$most_jobs" ]] ;;
  esac || { echo "the manual page states a limit the program does not keep: $stated"; status=1; }
done < <(grep -oE '(at most|more than) [0-9][0-9,]* (bytes|levels)|from 1 to [0-9][0-9,]*' <<<"$flat")
exit $status
