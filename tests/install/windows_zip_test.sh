#!/usr/bin/env bash
# The zip for Windows sysops, as a sysop gets it: cpack makes it in the
# Windows build, it is unpacked, its contents are checked, and its programs
# run under Wine on its own samples and trial directory.
#
#   windows_zip_test.sh BUILD_DIR SOURCE_DIR WINE_RUN PREFIX LINUX_BUILD
#
# The trial directory's data files are held to the Linux build's where there
# is one.
set -euo pipefail
build=$1 source_dir=$2 wine_run=$3 prefix=$4 linux=$5

fail() {
  echo "FAILED: $*" >&2
  exit 1
}
win() { "$wine_run" "$prefix" "$@"; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

rm -f "$build"/packages/morvanti-*-win64.zip
(cd "$scratch" && cpack --config "$build/CPackConfig.cmake") >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log"; fail "cpack"; }
zips=("$build"/packages/morvanti-*-win64.zip)
[ -f "${zips[0]}" ] || { cat "$scratch/cpack.log"; fail "cpack made no packages/morvanti-*-win64.zip"; }
# Where a sysop's downloads go, a blank in the path.
unpacked="$scratch/Sysop Downloads"
mkdir "$unpacked"
(cd "$unpacked" && cmake -E tar xf "${zips[0]}") || fail "the zip does not unpack"
# One folder, named as the zip.
folder=$unpacked/$(basename "${zips[0]}" .zip)
[ -d "$folder" ] || fail "the zip holds no folder $(basename "$folder"): $(ls "$unpacked")"
[ "$(ls "$unpacked")" = "$(basename "$folder")" ] || fail "more than one folder at the top"

# --- the programs -------------------------------------------------------------
programs=(morvanti.exe morvanti-nc.exe morvanti-edit.exe morvanti-pack.exe)
# And whatever further program the build makes.
while IFS= read -r file; do
  name=$(basename "$file")
  [[ " ${programs[*]} " == *" $name "* ]] || programs+=("$name")
done <"$build/installed-programs.txt"
for program in "${programs[@]}"; do
  [ -f "$folder/$program" ] || fail "the zip lacks $program"
  # A 64-bit Windows program (PE32+ for x86-64), stripped of the build's
  # debug information.
  [ "$(head -c 2 "$folder/$program")" = MZ ] || fail "$program is no Windows program"
  pe=$(od -An -tu4 -j 60 -N 4 "$folder/$program" | tr -d ' ')
  [ "$(od -An -tx1 -j "$pe" -N 6 "$folder/$program" | tr -d ' \n')" = 504500006486 ] ||
    fail "$program is not an x86-64 program"
  ! grep -aq '\.debug_info' "$folder/$program" || fail "$program is not stripped"
done

# --- the texts ----------------------------------------------------------------
texts=(MORVANTI.DOC WINDOWS.TXT COPYRIGHT.TXT TRY.BAT samples/questions.pack samples/users.txt
       samples/MORVANTI.HLP samples/CHAIN.TXT samples/console/MORVANTI.HLP
       trial/MORVANTI.HLP trial/CHAIN.TXT)
for text in "${texts[@]}"; do
  [ -f "$folder/$text" ] || fail "the zip lacks $text"
done
# Every file that is neither a program nor one of the data directory's
# record files is a text, and each has CR LF at the end of every line.
while IFS= read -r -d '' file; do
  name=${file#"$folder"/}
  case "$name" in
    *.exe | trial/MORVANTI.MC | trial/MORVANTI.KEY | trial/MORVANTI.FIB | trial/MORVANTI.USR | \
      trial/MORVANTI.LCK) continue ;;
  esac
  [ -s "$file" ] || fail "$name is empty"
  ! LC_ALL=C grep -q -v $'\r$' "$file" || fail "$name has a line without CR LF"
  [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || fail "$name does not end with CR LF"
  ! LC_ALL=C grep -q $'\r.' "$file" || fail "$name has a CR inside a line"
done < <(find "$folder" -type f -print0)
cmp "$folder/MORVANTI.DOC" "$source_dir/docs/MORVANTI.DOC" || fail "MORVANTI.DOC is not the manual"
same_text() {  # ZIPPED SOURCE
  cmp -s <(tr -d '\r' <"$folder/$1") <(tr -d '\r' <"$2") || fail "$1 is not $2"
}
same_text WINDOWS.TXT "$source_dir/docs/windows-bbs.md"
same_text TRY.BAT "$source_dir/samples/windows/TRY.BAT"
same_text samples/questions.pack "$source_dir/samples/questions.pack"
same_text samples/users.txt "$source_dir/samples/users.txt"
same_text samples/console/MORVANTI.HLP "$source_dir/samples/console/MORVANTI.HLP"
same_text trial/MORVANTI.HLP "$source_dir/samples/console/MORVANTI.HLP"
# Plain ASCII, which a console shows the same in every code page.
! LC_ALL=C grep -q '[^ -~'$'\r'']' "$folder/WINDOWS.TXT" || fail "WINDOWS.TXT is not plain ASCII"

# --- the data, as the Windows tool makes it -----------------------------------
if [ -d "$linux/sample-data-nc" ]; then
  for file in MORVANTI.MC MORVANTI.KEY MORVANTI.FIB MORVANTI.USR; do
    cmp "$folder/trial/$file" "$linux/sample-data-nc/$file" || fail "trial/$file differs from Linux's"
  done
else
  echo "note: no Linux build in $linux to hold the trial directory to"
fi
# The samples with DOS line ends make the trial directory's files again.
mkdir "$folder/made"
(cd "$folder" && win morvanti-pack.exe build 'samples\questions.pack' made &&
  win morvanti-pack.exe users 'samples\users.txt' made) >"$scratch/pack.out" 2>&1 ||
  fail "morvanti-pack.exe on the samples: $(cat "$scratch/pack.out")"
for file in MORVANTI.MC MORVANTI.KEY MORVANTI.FIB MORVANTI.USR; do
  cmp "$folder/made/$file" "$folder/trial/$file" || fail "the samples make another $file"
done
(cd "$folder" && win morvanti-pack.exe list trial) >"$scratch/list.out" ||
  fail "morvanti-pack.exe list trial"
grep -q 'GARY P' "$scratch/list.out" || fail "the trial users are not listed: $(cat "$scratch/list.out")"

# --- TRY.BAT, as the sysop starts it ------------------------------------------
# The door on the trial directory to its menu; Q ends the call, and a key the
# pause after it.
printf 'Q  ' >"$scratch/keys"
# Wine's drive Z: is the host's root.
try_bat="Z:${folder//\//\\}\\TRY.BAT"
win cmd.exe /c "$try_bat" <"$scratch/keys" >"$scratch/try.out" 2>&1 ||
  fail "TRY.BAT ended with $?: $(cat -v "$scratch/try.out")"
grep -q 'Morvanti v1.07nc' "$scratch/try.out" || fail "no banner: $(cat -v "$scratch/try.out")"
grep -q 'Command(A,F,I,P,Q,U,V): ' "$scratch/try.out" || fail "no menu"
grep -q 'Please e-mail all your comments' "$scratch/try.out" || fail "no end screen"
[ -f "$folder/trial/SYSOP.LOG" ] || fail "the door did not run in trial"
echo "PASSED"
