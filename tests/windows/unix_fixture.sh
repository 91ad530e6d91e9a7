#!/usr/bin/env bash
# unix_fixture.sh make|remove FOLDER: the files that windows_files_test finds
# made from the Linux side, since a program under Wine cannot make them:
#   plain              a file
#   sub/               a folder
#   link-to-folder     a symbolic link to sub (Wine: a reparse point)
#   link-to-file       a symbolic link to plain (Wine: shown as plain itself)
#   in-place/old       a file in a folder that takes no new file (immutable
#                      when run as root, whom no permission stops; without
#                      write permission otherwise)
#   in-place/linked, in-place/linked-too
#                      two hard links of one file there
set -euo pipefail
action=$1 folder=$2
remove() {
  [ -e "$folder" ] || return 0
  chattr -i "$folder/in-place" 2>/dev/null || true
  chmod -R u+w "$folder" 2>/dev/null || true
  rm -rf "$folder"
}
case "$action" in
  make)
    remove
    mkdir -p "$folder/sub" "$folder/in-place"
    printf 'plain bytes' >"$folder/plain"
    ln -s sub "$folder/link-to-folder"
    ln -s plain "$folder/link-to-file"
    printf 'old bytes, longer than the new' >"$folder/in-place/old"
    printf 'linked bytes' >"$folder/in-place/linked"
    ln "$folder/in-place/linked" "$folder/in-place/linked-too"
    if [ "$(id -u)" -eq 0 ]; then
      chattr +i "$folder/in-place" || { echo "no immutable folders here" >&2; rm -rf "$folder/in-place"; }
    else
      chmod a-w "$folder/in-place"
    fi
    ;;
  remove) remove ;;
  *) echo "usage: $0 make|remove FOLDER" >&2; exit 2 ;;
esac
