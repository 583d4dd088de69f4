#!/usr/bin/env bash
# The sysop's documents: MORVANTI.DOC is a DOS text file that an 80-column
# screen shows without wrapping, and it quotes every message that the doors
# and the editor can show (taken from their sources, so a new message
# without its entry fails here).
#
#   documents_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
doc=$source_dir/docs/MORVANTI.DOC
status=0
fail() {
  echo "FAILED: $*" >&2
  status=1
}

[ -f "$doc" ] || { echo "FAILED: $doc is missing" >&2; exit 1; }

# Every line ends with CR LF: no lone LF, no CR inside a line, and the last
# line is ended too.
lf_only=$(grep -c -v $'\r$' "$doc" || true)
[ "$lf_only" -eq 0 ] || fail "$lf_only lines of MORVANTI.DOC do not end with CR LF"
[ "$(tail -c 2 "$doc" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || fail "MORVANTI.DOC does not end with CR LF"
! LC_ALL=C grep -q $'\r.' "$doc" || fail "MORVANTI.DOC has a CR inside a line"

# At most 79 characters a line (the 80th column would wrap a DOS screen) and
# plain printable ASCII, which shows the same in every code page.
LC_ALL=C awk '{ sub(/\r$/, "") }
  length($0) > 79 { printf "line %d has %d characters\n", NR, length($0); bad = 1 }
  /[^ -~]/ { printf "line %d holds a tab, control or non-ASCII byte\n", NR; bad = 1 }
  END { exit bad }' "$doc" >&2 || fail "MORVANTI.DOC does not fit 80 columns of plain ASCII"

# The messages: string literals of the programs' sources that are messages
# to the sysop or the caller, each found in MORVANTI.DOC as it stands.
doc_text=$(tr -d '\r' <"$doc")
# A message too long for one line of the document is quoted wrapped.
doc_joined=${doc_text//$'\n'/ }
message_pattern='ERROR|not found|Unable|Creating|Usage|Missing|Please consult|Runtime error|must answer|pathname|com port|Morvanti files|"where:"'
checked=0
while IFS= read -r literal; do
  message=$(printf '%s' "$literal" | sed -e 's/^"//' -e 's/"$//' -e 's/\\"/"/g' -e 's/\\\\/\\/g')
  # Fragments around a path or number ("ERROR: " + path) are checked as they
  # stand; blanks at their ends are part of the message.
  [ -n "${message// /}" ] || continue
  checked=$((checked + 1))
  if [[ "$doc_text" != *"$message"* && "$doc_joined" != *"$message"* ]]; then
    fail "MORVANTI.DOC does not quote the message \"$message\""
  fi
done < <(
  {
    for dir in door terminal console editor; do
      find "$source_dir/$dir" -name '*.cpp' ! -name '*_test.cpp' -print0
    done | xargs -0 -r grep -h -v '^[[:space:]]*//' | grep -E "$message_pattern"
    grep -h 'Runtime error' "$source_dir/platform/dos/program.cpp"
    # The pack tool's own messages (those of a pack's lines are in its
    # manual page).
    grep -h -E '(Say|Fail)\(' "$source_dir/tools/pack/main.cpp"
  } | grep -oE '"([^"\\]|\\.)*"' | sort -u
)
echo "checked $checked messages from the sources"
# No message found at all means the sources moved, not that all is quoted.
[ "$checked" -gt 0 ] || fail "found no messages in the sources under $source_dir"
exit $status
