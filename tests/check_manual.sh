#!/usr/bin/env bash
# The manual page keeps step with the encryption command: every usage line
# that --help prints, for the command as a whole and for each of the
# commands that it lists, stands in the page's synopsis; every option that
# any --help lists, short and long, has an entry of its own in the page; and
# the page mentions every word of the list below.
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
  --quiet -q --no-progress --key-file --help -h --version -V; do
  described "$option" || { echo "the manual page has no entry for $option"; status=1; }
done
for word in seal open verify keygen help ENCRYPTION_KEY ENCRYPTION_KEY_FILE TERM \
  'standard input' 'standard output' 'EXIT STATUS' EXAMPLES 'bash-completion'; do
  grep -qF -- "$word" <<<"$text" || { echo "the manual page does not mention $word"; status=1; }
done
exit $status
