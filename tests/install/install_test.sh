#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds the .deb and installs
# and removes it with dpkg on a scratch root (its own database there, so the
# machine's own dpkg state is never touched).
#
#   install_test.sh BUILD_DIR SOURCE_DIR PROGRAM...
#
# Exit code 77 (skipped) while a program has not been built yet, or a tool
# that the package step needs is missing.
set -euo pipefail
build=$1
source_dir=$2
shift 2
programs=("$@")

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

for program in "${programs[@]}"; do
  [ -x "$program" ] || skip "$(basename "$program") is not built yet ($program)"
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What an installation must hold, relative to its prefix.
expected=(
  bin/morvanti bin/morvanti-nc bin/morvanti-edit bin/morvanti-pack
  share/man/man1/morvanti.1 share/man/man1/morvanti-nc.1
  share/man/man1/morvanti-edit.1 share/man/man1/morvanti-pack.1
  share/doc/morvanti/MORVANTI.DOC share/doc/morvanti/serial-door.md
  share/doc/morvanti/bbs-setup.md share/doc/morvanti/stdio-door.md
  share/doc/morvanti/questions.pack share/doc/morvanti/MORVANTI.HLP
  share/doc/morvanti/CHAIN.TXT share/doc/morvanti/users.txt
)

check_present() {  # root
  local missing=0
  for file in "${expected[@]}"; do
    if [ ! -f "$1/$file" ]; then
      echo "missing: $1/$file" >&2
      missing=1
    fi
  done
  for program in morvanti morvanti-nc morvanti-edit morvanti-pack; do
    [ -x "$1/bin/$program" ] || { echo "not executable: $1/bin/$program" >&2; missing=1; }
  done
  return $missing
}

# --- cmake --install --------------------------------------------------------
echo "== cmake --install into a scratch prefix"
cmake --install "$build" --prefix "$scratch/prefix" >"$scratch/install.log" ||
  { cat "$scratch/install.log"; fail "cmake --install"; }
check_present "$scratch/prefix" || fail "cmake --install left files out"
cmp -s "$scratch/prefix/share/doc/morvanti/MORVANTI.DOC" "$source_dir/docs/MORVANTI.DOC" ||
  fail "the installed MORVANTI.DOC differs from the source (line ends changed?)"
# "man morvanti" and the others find their pages by name under the prefix.
if command -v man >/dev/null; then
  for page in morvanti morvanti-nc morvanti-edit morvanti-pack; do
    MANWIDTH=80 man -M "$scratch/prefix/share/man" "$page" 2>/dev/null | grep -Eq "^ *$page +- " ||
      fail "man does not find the installed page of $page"
  done
else
  echo "note: man is not installed; the pages are not looked up"
fi

# --- the Debian package -----------------------------------------------------
for tool in dpkg dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (package dpkg-dev)"
done

echo "== cpack"
# The build's own package settings, with the install step taken from the
# build's install script: cpack alone would first build every target of the
# tree (its "preinstall"), which is the build's business, not this test's.
cat >"$scratch/CPackConfig.cmake" <<CONFIG
include("$build/CPackConfig.cmake")
unset(CPACK_INSTALL_CMAKE_PROJECTS)
set(CPACK_INSTALL_SCRIPT "$build/cmake_install.cmake")
set(CPACK_INSTALL_PREFIX "\${CPACK_PACKAGING_INSTALL_PREFIX}")
CONFIG
cpack --config "$scratch/CPackConfig.cmake" -G DEB -B "$scratch/package" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
debs=("$scratch"/package/morvanti_*.deb)
[ -f "${debs[0]}" ] || { cat "$scratch/cpack.log"; fail "cpack made no morvanti_*.deb"; }
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = morvanti ] || fail "Package: $(field Package)"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"
[ "$(field Maintainer)" = "Morvanti developers" ] || fail "Maintainer: $(field Maintainer)"
# The dependencies come from the programs' shared libraries.
field Depends | grep -q 'libc6' || fail "Depends lacks libc6: '$(field Depends)'"
field Depends | grep -q 'libstdc++6' || fail "Depends lacks libstdc++6: '$(field Depends)'"

root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# The scratch root has no libc6 in its database, hence --force-depends; the
# path-include undoes any path-exclude (docs, manual pages) in this machine's
# dpkg configuration.
scratch_dpkg() {
  dpkg --root="$root" --log="$scratch/dpkg.log" --force-not-root --force-depends \
    --path-include='*' "$@"
}

echo "== dpkg --install on a scratch root"
scratch_dpkg --install "$deb" >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out"; fail "dpkg --install"; }
check_present "$root/usr" || fail "the package left files out"
dpkg --root="$root" --status morvanti | grep -q '^Status: install ok installed' ||
  fail "dpkg does not list morvanti as installed"

echo "== dpkg --purge"
scratch_dpkg --purge morvanti >"$scratch/dpkg.out" 2>&1 || { cat "$scratch/dpkg.out"; fail "dpkg --purge"; }
left=$(cd "$root" && find . -path ./var -prune -o -type f -print)
[ -z "$left" ] || fail "files left after removal: $left"
[ ! -e "$root/usr/share/doc/morvanti" ] || fail "share/doc/morvanti left after removal"
echo "PASSED"
