#!/usr/bin/env bash
# Debian's package checker on the .deb that the install test built: not a
# single error or warning.
#
#   lintian_test.sh BUILD_DIR
set -euo pipefail
build=$1
command -v lintian >/dev/null || { echo "SKIPPED: lintian is not installed"; exit 77; }
debs=("$build"/packages/morvanti_*.deb)
[ -f "${debs[0]}" ] || { echo "SKIPPED: the install test built no package"; exit 77; }

options=(--fail-on error,warning)
# Lintian warns about running as root (as CI does); the package is only read.
[ "$(id -u)" -ne 0 ] || options+=(--allow-root)
status=0
output=$(lintian "${options[@]}" "${debs[0]}" 2>&1) || status=$?
echo "lintian $(lintian --print-version) on $(basename "${debs[0]}"):"
echo "${output:-(nothing to report)}"
[ "$status" -eq 0 ] && [ -z "$output" ] || { echo "FAILED: lintian reports the above" >&2; exit 1; }
echo "PASSED"
