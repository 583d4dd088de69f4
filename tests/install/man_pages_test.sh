#!/usr/bin/env bash
# Every manual page of man/ formats without a single groff warning (tables
# included), carries a NAME line that man-db's index understands, and has
# the sections that Debian's pages of its section have.
#
#   man_pages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
for tool in groff lexgrog; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

command_sections=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" "SEE ALSO")
file_format_sections=(NAME DESCRIPTION FILES "SEE ALSO")
status=0
checked=0
for file in "$source_dir"/man/*.[1-9]; do
  [ -f "$file" ] || continue
  checked=$((checked + 1))
  page=$(basename "$file")
  name=${page%.*}
  case ${page##*.} in
    5) sections=("${file_format_sections[@]}") ;;
    *) sections=("${command_sections[@]}") ;;
  esac
  warnings=$(groff -man -t -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || { echo "FAILED: groff warns about $page:" >&2; echo "$warnings" >&2; status=1; }
  name_line=$(lexgrog "$file" 2>&1) || { echo "FAILED: lexgrog: $name_line" >&2; status=1; }
  [[ "$name_line" == *"\"$name - "* ]] || { echo "FAILED: $page NAME: $name_line" >&2; status=1; }
  for section in "${sections[@]}"; do
    grep -Eq "^\.SH \"?$section\"?\$" "$file" || { echo "FAILED: $page has no $section" >&2; status=1; }
  done
done
[ "$checked" -gt 0 ] || { echo "FAILED: no manual pages in $source_dir/man" >&2; status=1; }
echo "checked $checked manual pages"
exit $status
