#!/usr/bin/env bash
# Fails, listing the files, when a C++ source is not as clang-format would write it.
set -euo pipefail
clang_format=$1
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -name '*.cpp' -o -name '*.h' -not -path './build/*')
bad=$("$clang_format" --dry-run "${files[@]}" 2>&1 | grep -o '^[^:]*:[0-9]*:[0-9]*: warning' | cut -d: -f1 | sort -u || true)
if [ -n "$bad" ]; then
  echo "Not clang-format clean (run clang-format -i on them):"
  echo "$bad"
  exit 1
fi
echo "${#files[@]} files clang-format clean"
