#!/usr/bin/env bash
# Fails, listing the files, when code of the programs calls the host system
# outside the host seam's folders (platform/host/posix/, platform/host/win32/):
# a host header included anywhere else. Tests, benchmarks and fuzzers run on
# this host and may use it as they like.
set -euo pipefail
host_headers='^#include <(unistd|fcntl|poll|termios|pthread|signal|dirent|curses|langinfo|time|libgen|netdb|windows|winsock2|ws2tcpip|io|conio|arpa/[a-z_]+|netinet/[a-z_]+|linux/[a-z_]+|sys/[a-z_]+)\.h>'
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null ||
  find . \( -name '*.cpp' -o -name '*.h' \) -not -path './build/*' | sed 's|^\./||')
bad=()
for file in "${files[@]}"; do
  case "$file" in
    platform/host/posix/* | platform/host/win32/* | tests/* | bench/* | fuzz/*) continue ;;
  esac
  if grep -qE "$host_headers" "$file"; then bad+=("$file"); fi
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "Host calls outside platform/host/<host>/ (put them behind platform/host/host.h):"
  printf '%s\n' "${bad[@]}"
  exit 1
fi
echo "${#files[@]} files: host calls only behind the host seam"
