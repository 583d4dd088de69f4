# What the checks of the Windows programs share (sourced by programs.sh and
# com_ports.sh).

fail() { echo "FAIL: $*" >&2; exit 1; }
# Ends the processes a check started and still has (for its cleanup).
end_processes() {  # PID...
  local pid
  for pid in "$@"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
# A whole questionnaire (choice A, yes, rating 3), then V for a sample user.
keys() { printf 'A%s%s%sVgary p\r      Q ' "$(printf 'a%.0s' {1..60})" \
  "$(printf 'y%.0s' {1..20})" "$(printf '3%.0s' {1..20})"; }
# After the same call, the Windows door's data files are the Linux door's.
same_files_after_the_call() {  # LINUX-DIR WINDOWS-DIR
  local file name
  for file in "$1"/*; do
    name=$(basename "$file")
    # The log's lines carry the time of the call.
    [ "$name" = SYSOP.LOG ] && continue
    cmp "$file" "$2/$name" || fail "$name differs"
  done
}
