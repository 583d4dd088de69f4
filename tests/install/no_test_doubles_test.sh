#!/usr/bin/env bash
# Fails when an installed program holds a test double or a test hook: the
# scripted serial line, the settable clock, or a hook of a layer's
# test_seams.h that lets a test take the program over. Only the copies under
# test-faults/ and the tests may link them.
set -euo pipefail
build_dir=$1
command -v nm >/dev/null || { echo "nm is not installed"; exit 77; }
doubles='Scripted|TestLine|TestWiring|ForTesting|UseClockSource|RestartHostClock|MachineStartWith|PushKeys|KeyboardIdleHook|TakePortLog|SetPortLogging'
status=0
while read -r program; do
  found=$(nm -C "$program" | grep -cE "$doubles" || true)
  echo "$(basename "$program"): $found symbols of test doubles or hooks"
  if [ "$found" -ne 0 ]; then
    nm -C "$program" | grep -E "$doubles" | head -5
    status=1
  fi
done <"$build_dir/installed-programs.txt"
exit $status
