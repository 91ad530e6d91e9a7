#!/usr/bin/env bash
# The manual page keeps step with the encryption command: every usage line
# that --help prints, for the command as a whole and for each of its
# commands, stands in the page's synopsis, and every command and option the
# usage names is described in it.
set -euo pipefail
program=$1 page=$2
# The page as plain text: fonts dropped, escaped hyphens made plain.
text=$(sed -e 's/\\f[BIR]//g' -e 's/\\-/-/g' "$page")
status=0
for command in "" seal open verify keygen; do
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
done
for word in seal open verify keygen --out --force --follow-links --help --version ENCRYPTION_KEY \
  ENCRYPTION_KEY_FILE 'EXIT STATUS' EXAMPLES; do
  grep -qF -- "$word" <<<"$text" || { echo "the manual page does not mention $word"; status=1; }
done
exit $status
