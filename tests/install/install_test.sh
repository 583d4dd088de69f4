#!/usr/bin/env bash
# Installs the build into a scratch prefix, then builds the .deb as a sysop
# would (cpack started in the source tree) and installs and removes it with
# dpkg on a scratch root (its own database there, so the machine's own dpkg
# state is never touched). The package is left in BUILD_DIR/packages for
# the lintian test.
#
#   install_test.sh BUILD_DIR SOURCE_DIR
#
# The programs are those the build lists in installed-programs.txt, the
# manual pages every man/<page>.<section> of the source tree. Exit code 77
# (skipped) while a program has not been built yet, or a tool that the
# package step needs is missing.
set -euo pipefail
build=$1
source_dir=$2

skip() {
  echo "SKIPPED: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  exit 1
}

rm -f "$build"/packages/morvanti_*.deb
[ -f "$build/installed-programs.txt" ] || skip "the build has not listed its programs yet"
mapfile -t program_files <"$build/installed-programs.txt"
programs=()
for file in "${program_files[@]}"; do
  [ -x "$file" ] || skip "$(basename "$file") is not built yet ($file)"
  programs+=("$(basename "$file")")
done
pages=()
for page in "$source_dir"/man/*.[1-9]; do
  pages+=("$(basename "$page")")
done

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# What an installation must hold, relative to its prefix.
expected=(
  share/doc/morvanti/MORVANTI.DOC share/doc/morvanti/serial-door.md
  share/doc/morvanti/bbs-setup.md share/doc/morvanti/stdio-door.md
  share/doc/morvanti/questions.pack share/doc/morvanti/MORVANTI.HLP
  share/doc/morvanti/CHAIN.TXT share/doc/morvanti/users.txt
  share/doc/morvanti/copyright share/doc/morvanti/changelog.gz
  share/doc/morvanti/console/MORVANTI.HLP
)
for program in "${programs[@]}"; do expected+=("bin/$program"); done
for page in "${pages[@]}"; do expected+=("share/man/man${page##*.}/$page.gz"); done

check_present() {  # root
  local missing=0
  for file in "${expected[@]}"; do
    if [ ! -f "$1/$file" ]; then
      echo "missing: $1/$file" >&2
      missing=1
    fi
  done
  for program in "${programs[@]}"; do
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
for page in "${pages[@]}"; do
  gzip -dc "$scratch/prefix/share/man/man${page##*.}/$page.gz" | cmp -s - "$source_dir/man/$page" ||
    fail "the installed $page.gz is not the source page compressed"
done
for program in "${programs[@]}"; do
  [ -f "$source_dir/man/$program.1" ] || fail "$program has no manual page man/$program.1"
done
# The installed programs carry no test seam: nothing reads MORVANTI_TEST_FAULTS,
# and no test hook (a ...ForTesting function) is linked into the programs the
# installation is made from (the installed ones are stripped of their symbols).
for file in "${program_files[@]}"; do
  name=$(basename "$file")
  ! grep -aq MORVANTI_TEST_FAULTS "$scratch/prefix/bin/$name" || fail "$name reads MORVANTI_TEST_FAULTS"
  if command -v nm >/dev/null; then
    hooks=$(nm -C "$file" | grep -v '_GLOBAL__sub_I' | grep ForTesting || true)
    [ -z "$hooks" ] || fail "$name holds test hooks: $hooks"
  fi
done
# The console edition's help text is the sample's without its colour codes.
LC_ALL=C sed 's/\x03.//g' "$source_dir/samples/MORVANTI.HLP" |
  cmp -s - "$scratch/prefix/share/doc/morvanti/console/MORVANTI.HLP" ||
  fail "console/MORVANTI.HLP is not the sample help text without its colour codes"
# "man morvanti" and the others find their pages by name under the prefix.
if command -v man >/dev/null; then
  for page in "${pages[@]}"; do
    name=${page%.*}
    MANWIDTH=80 man -M "$scratch/prefix/share/man" "${page##*.}" "$name" 2>/dev/null |
      grep -Eq "^ *$name +- " || fail "man does not find the installed page $page"
  done
else
  echo "note: man is not installed; the pages are not looked up"
fi

# --- the Debian package -----------------------------------------------------
for tool in dpkg dpkg-deb dpkg-shlibdeps dpkg-parsechangelog readelf; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (packages dpkg-dev, binutils)"
done

echo "== cpack, started in the source tree"
# cpack first brings the build up to date (its preinstall step): after the
# build that ctest runs in, nothing is left to do there.
# Everything of the source tree but the build trees and git's own files.
source_files() {
  (cd "$source_dir" && find . \( -path ./build -o -path ./.git -o -path "./${build#"$source_dir"/}" \) \
    -prune -o -print | LC_ALL=C sort)
}
source_files >"$scratch/source-before"
(cd "$source_dir" && cpack --config "$build/CPackConfig.cmake") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
source_files >"$scratch/source-after"
diff "$scratch/source-before" "$scratch/source-after" >&2 || fail "cpack left files in the source tree"
debs=("$build"/packages/morvanti_*.deb)
[ -f "${debs[0]}" ] || { cat "$scratch/cpack.log"; fail "cpack made no packages/morvanti_*.deb"; }
deb=${debs[0]}
echo "built $(basename "$deb")"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = morvanti ] || fail "Package: $(field Package)"
[ "$(field Section)" = misc ] || fail "Section: $(field Section)"
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
# The dependencies come from the programs' shared libraries.
for library in libc6 libstdc++6 libncursesw6; do
  field Depends | grep -q "$library" || fail "Depends lacks $library: '$(field Depends)'"
done
# The changelog's newest entry is this version.
gzip -dc "$scratch/prefix/share/doc/morvanti/changelog.gz" >"$scratch/changelog"
changelog_version=$(dpkg-parsechangelog -l "$scratch/changelog" -S Version)
[ "$changelog_version" = "$(field Version)" ] ||
  fail "the changelog's newest entry is $changelog_version, the package $(field Version)"

dpkg-deb --extract "$deb" "$scratch/contents"
for program in "${programs[@]}"; do
  sections=$(readelf -S -W "$scratch/contents/usr/bin/$program")
  ! grep -Eq '\.(symtab|debug_info|comment) ' <<<"$sections" || fail "$program is not stripped"
done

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
