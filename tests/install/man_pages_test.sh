#!/usr/bin/env bash
# The manual pages format without a single groff warning, carry a NAME line
# that man-db's index understands, and have the sections that Debian's pages
# have.
#
#   man_pages_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
for tool in groff lexgrog; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

sections=(NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT "EXIT STATUS" "SEE ALSO")
status=0
for page in morvanti morvanti-nc morvanti-edit morvanti-pack; do
  file=$source_dir/man/$page.1
  [ -f "$file" ] || { echo "FAILED: $file is missing" >&2; status=1; continue; }
  warnings=$(groff -man -ww -z "$file" 2>&1)
  [ -z "$warnings" ] || { echo "FAILED: groff warns about $page.1:" >&2; echo "$warnings" >&2; status=1; }
  name_line=$(lexgrog "$file" 2>&1) || { echo "FAILED: lexgrog: $name_line" >&2; status=1; }
  [[ "$name_line" == *"\"$page - "* ]] || { echo "FAILED: $page.1 NAME: $name_line" >&2; status=1; }
  for section in "${sections[@]}"; do
    grep -Eq "^\.SH \"?$section\"?\$" "$file" || { echo "FAILED: $page.1 has no $section" >&2; status=1; }
  done
done
exit $status
