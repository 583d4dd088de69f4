#!/usr/bin/env bash
# The serial door, morvanti.exe, on a COM port under Wine, as a sysop runs it:
#   com_ports.sh CHECK WINE-RUN PREFIX WINDOWS-BUILD LINUX-BUILD
# CHECK is one of:
#   call-on-a-com-port      a whole call: the caller's bytes and the data
#                           files equal to the Linux door's on the same keys
#   carrier-on-a-com-port   the test's modem (modem_double.cpp): the local
#                           screen's status line, and a lost carrier ending
#                           the call with DTR as the BBS left it
#   caller-hangs-up         the far side letting go of a port without modem
#                           lines ends the call at once
#   port-that-is-a-file     a file named as the port is refused, unwritten
#   no-modem-in-morvanti    the installed program holds no test modem
# The prefix maps COM1-COM4 to PREFIX/ports/comN; each check has a port of
# its own, linked to a pseudo-terminal of socat's that stands for the caller.
# Exit 77: a tool or the Linux build is missing (skipped).
set -euo pipefail
check=$1 wine_run=$2 prefix=$3 windows=$4 linux=$5

work=$(mktemp -d)
pids=()
tmux_socket=$work/tmux.sock
cleanup() {
  local status=$?
  [ -S "$tmux_socket" ] && tmux -S "$tmux_socket" kill-server 2>/dev/null
  end_processes "${pids[@]}"
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

source "$(dirname "$0")/checks.sh"
need() { command -v "$1" >/dev/null || { echo "$1 is not installed"; exit 77; }; }
# Until COMMAND succeeds, for ten seconds at most.
within_10s() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# The caller's end of a port: a pseudo-terminal whose other end `link`
# names, typing the file KEYS at once and keeping what the door sends in OUT.
caller_on() {  # LINK KEYS OUT
  rm -f "$1"
  socat "PTY,link=$1,rawer" "OPEN:$2,ignoreeof!!CREATE:$3" 2>/dev/null &
  pids+=($!)
  within_10s test -L "$1" || fail "socat made no pseudo-terminal"
}
# What the door sent, once no more comes (the door's end does not close
# socat's pseudo-terminal, which socat holds open itself).
all_sent() {  # OUT
  local size=-1
  while [ "$(stat -c %s "$1")" != "$size" ]; do
    size=$(stat -c %s "$1")
    sleep 0.3
  done
}
com_port() { echo "$prefix/ports/com$1"; }
shows_menu() { grep -q "Command(" "$1" 2>/dev/null; }

case "$check" in
  call-on-a-com-port)
    need socat
    [ -x "$linux/morvanti" ] || { echo "no Linux build in $linux"; exit 77; }
    keys >"$work/keys.in"
    cp -r "$windows/sample-data" "$work/windows"
    cp -r "$windows/sample-data" "$work/linux"
    caller_on "$(com_port 1)" "$work/keys.in" "$work/windows.out"
    "$wine_run" "$prefix" "$windows/morvanti.exe" "$work/windows/CHAIN.TXT" 1 "$work/windows" \
      </dev/null >"$work/door.out" 2>&1 || fail "the door ended with $?: $(cat "$work/door.out")"
    all_sent "$work/windows.out"
    grep -q 'Guitar and songwriting' "$work/windows.out" || fail "no answers viewed"
    caller_on "$work/linux-line" "$work/keys.in" "$work/linux.out"
    MORVANTI_COM1=$work/linux-line "$linux/morvanti" "$work/linux/CHAIN.TXT" 1 "$work/linux" \
      </dev/null >/dev/null 2>&1 || fail "the Linux door ended with $?"
    all_sent "$work/linux.out"
    cmp "$work/windows.out" "$work/linux.out" || fail "the caller saw other bytes"
    same_files_after_the_call "$work/linux" "$work/windows"
    ;;
  carrier-on-a-com-port)
    need socat
    need tmux
    mkdir "$work/modem"
    touch "$work/modem/carrier"
    cp -r "$windows/sample-data" "$work/door"
    : >"$work/keys.in"
    caller_on "$(com_port 2)" "$work/keys.in" "$work/caller.out"
    # The sysop's screen: a pane of 80 x 25 cells, Wine's console in it.
    tmux -S "$tmux_socket" new-session -d -x 80 -y 25 \
      "MORVANTI_TEST_MODEM=$work/modem $wine_run $prefix $windows/tests/windows/test-modem/morvanti.exe \
       $work/door/CHAIN.TXT 2 $work/door; echo \$? >$work/exit-code; sleep 60"
    within_10s shows_menu "$work/caller.out" || fail "no menu: $(cat -v "$work/caller.out")"
    status_line() { tmux -S "$tmux_socket" capture-pane -p -e | sed -n 25p; }
    # The caller's name in bright yellow on magenta.
    has_status_line() { status_line | grep -q $'\e\[93m\e\[45mUser: SYSOP'; }
    within_10s has_status_line || fail "row 25: $(status_line | cat -v)"
    cp "$work/door/MORVANTI.USR" "$work/before.usr"
    rm "$work/modem/carrier"
    within_10s test -s "$work/exit-code" || fail "the call went on without carrier"
    [ "$(cat "$work/exit-code")" = 0 ] || fail "the door ended with $(cat "$work/exit-code")"
    cmp -s "$work/before.usr" "$work/door/MORVANTI.USR" || fail "the user file changed"
    # The modem keeps the line as the BBS left it: DTR on, and RTS.
    [ "$(cat "$work/modem/outputs")" = "DTR=1 RTS=1" ] ||
      fail "modem outputs: $(cat "$work/modem/outputs")"
    ;;
  caller-hangs-up)
    need socat
    cp -r "$windows/sample-data" "$work/door"
    : >"$work/keys.in"
    caller_on "$(com_port 3)" "$work/keys.in" "$work/caller.out"
    "$wine_run" "$prefix" "$windows/morvanti.exe" "$work/door/CHAIN.TXT" 3 "$work/door" \
      </dev/null >"$work/door.out" 2>&1 &
    door=$!
    pids+=("$door")
    within_10s shows_menu "$work/caller.out" || fail "no menu: $(cat -v "$work/caller.out")"
    kill "${pids[0]}"
    wait "${pids[0]}" 2>/dev/null || true
    # At once, not after the door's five minutes without a key.
    ended() { ! kill -0 "$door" 2>/dev/null; }
    within_10s ended || fail "the door did not see the hang-up"
    wait "$door" || fail "the door ended with $?: $(cat "$work/door.out")"
    ;;
  port-that-is-a-file)
    cp -r "$windows/sample-data" "$work/door"
    echo "the sysop's notes" >"$work/notes.txt"
    cp "$work/notes.txt" "$work/before.txt"
    MORVANTI_COM4=$work/notes.txt "$wine_run" "$prefix" "$windows/morvanti.exe" \
      "$work/door/CHAIN.TXT" 4 "$work/door" </dev/null >"$work/door.out" 2>&1 ||
      fail "the door ended with $?: $(cat "$work/door.out")"
    grep -q "COM4: cannot open $work/notes.txt: not a device" "$work/door.out" ||
      fail "no report: $(cat -v "$work/door.out")"
    cmp "$work/before.txt" "$work/notes.txt" || fail "the door wrote into the file"
    ;;
  no-modem-in-morvanti)
    nm=$(command -v x86_64-w64-mingw32-nm || command -v nm) || { echo "no nm"; exit 77; }
    modem='StandInModem'
    with=$("$nm" -C "$windows/tests/windows/test-modem/morvanti.exe")
    grep -q "$modem" <<<"$with" || fail "the check looks for a name the test modem no longer has"
    installed=$("$nm" -C "$windows/morvanti.exe")
    if grep "$modem" <<<"$installed"; then
      fail "morvanti.exe holds the test modem"
    fi
    ;;
  *)
    fail "no check $check"
    ;;
esac
echo "ok: $check"
