#!/usr/bin/env bash
# The manual page keeps step with the encryption command: every usage line
# that --help prints, for the command as a whole and for each of the
# commands that it lists, stands in the page's synopsis; every option that
# any --help lists is described in the page; and so is every word of the
# list below.
set -euo pipefail
program=$1 page=$2
# The page as plain text: fonts dropped, escaped hyphens made plain.
text=$(sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g' "$page")
status=0
overall=$("$program" --help) || { echo "encryption --help failed"; exit 1; }
# The commands, from the overall help's list: "  seal    seal files ...".
commands=$(sed -n '/^commands:$/,/^$/s/^  \([a-z][a-z]*\) .*/\1/p' <<<"$overall")
[[ -n $commands ]] || { echo "encryption --help lists no commands"; exit 1; }
for command in "" $commands; do
  help=$("$program" $command --help) || { echo "encryption $command --help failed"; exit 1; }
  usage_lines=$(grep -E '^(usage: |       )encryption' <<<"$help") ||
    { echo "encryption $command --help shows no usage"; exit 1; }
  while IFS= read -r line; do
    usage=$(printf '%s\n' "$line" | sed -e 's/^usage: //' -e 's/^[[:space:]]*//')
    if ! grep -qxF -- "$usage" <<<"$text"; then
      echo "the manual page lacks the usage line: $usage"
      status=1
    fi
  done <<<"$usage_lines"
  # Each option line of the help: "  -f, --force ..." or "      --out FOLDER ...".
  options=$(sed -n '/^options:$/,/^$/s/^  \(-[A-Za-z], \)\{0,1\} *\(--[a-z-]*\).*/\2/p' <<<"$help")
  [[ -n $options ]] || { echo "encryption $command --help lists no options"; status=1; }
  for option in $options; do
    grep -qF -- "$option" <<<"$text" ||
      { echo "the manual page does not describe $option (encryption $command --help)"; status=1; }
  done
done
for word in seal open verify keygen help --out --force -f --skip-existing --follow-links \
  --preserve -p --jobs -j --quiet -q --no-progress --key-file --help -h --version -V \
  ENCRYPTION_KEY ENCRYPTION_KEY_FILE TERM 'standard input' 'standard output' 'EXIT STATUS' \
  EXAMPLES 'bash-completion'; do
  grep -qF -- "$word" <<<"$text" || { echo "the manual page does not mention $word"; status=1; }
done
exit $status
