#!/usr/bin/env bash
# The Windows programs as a sysop runs them, under Wine, held to the Linux
# programs of the same source where a Linux build is there:
#   programs.sh CHECK WINE-RUN PREFIX WINDOWS-BUILD LINUX-BUILD
# CHECK is pack-round-trip, call-on-standard-io, call-on-a-socket,
# idle-on-a-socket, editor-on-the-console, locks-from-linux or
# locks-from-windows. Exit 77: no Linux build to compare with (skipped).
set -euo pipefail
check=$1 wine_run=$2 prefix=$3 windows=$4 linux=$5

work=$(mktemp -d)
door_pid=
caller_pid=
cleanup() {
  local status=$?
  end_processes $door_pid $caller_pid
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT

source "$(dirname "$0")/checks.sh"
win() { "$wine_run" "$prefix" "$@"; }
need_linux() { [ -x "$linux/morvanti-pack" ] || { echo "no Linux build in $linux"; exit 77; }; }

# A door on the sample directory at its menu, waiting for its caller's next
# key on a FIFO: it holds the directory until the FIFO closes.
start_door() {  # PROGRAM... (the chain file and directory are added)
  mkfifo "$work/keys"
  "$@" "$work/door/CHAIN.TXT" "$work/door" <"$work/keys" >"$work/door.out" 2>&1 &
  door_pid=$!
  exec 7>"$work/keys"
  for _ in $(seq 300); do
    grep -q 'Command(' "$work/door.out" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the door did not start: $(cat -v "$work/door.out")"
}
end_door() {
  exec 7>&-
  wait "$door_pid" || fail "the door ended with $?"
  door_pid=
}
# The Windows BBS taking a call on a port of its own, which it writes to
# $work/port, and handing the caller's socket to the door (DOOR32.SYS comm
# type 2) on a copy of the sample data.
start_bbs_host() {
  cp -r "$windows/sample-data" "$work/door"
  win "$windows/tests/windows/bbs_host.exe" "$work/port" "$work" \
    "$windows/morvanti-nc.exe" "$work/door32.sys" "$work/door" &
  door_pid=$!
  for _ in $(seq 300); do
    [ -s "$work/port" ] && return 0
    sleep 0.1
  done
  fail "the BBS took no calls"
}
bbs_port() { tr -d '\r\n' <"$work/port"; }
# How often a process has slept and woken, over all its threads.
wake_ups() {  # PID
  cat /proc/"$1"/task/*/status | awk '/^voluntary_ctxt_switches/ { n += $2 } END { print n }'
}

# The tool refused while the door runs, with nothing written, and let in
# once it has ended.
tool_refused_then_let_in() {  # PROGRAM...
  cp "$work/door/MORVANTI.USR" "$work/before.usr"
  if "$@" compact "$work/door" >"$work/tool.out" 2>&1; then
    fail "the tool compacted the user file of a running door"
  fi
  grep -q 'a door is running' "$work/tool.out" || fail "tool: $(cat "$work/tool.out")"
  cmp -s "$work/before.usr" "$work/door/MORVANTI.USR" || fail "the user file changed"
  end_door
  "$@" compact "$work/door" >"$work/tool.out" 2>&1 || fail "tool after: $(cat "$work/tool.out")"
}

case "$check" in
  pack-round-trip)
    # Export and import the sample users: the text is the Linux tool's, and
    # the user file read back is the one exported, byte for byte.
    cp -r "$windows/sample-data" "$work/from"
    win "$windows/morvanti-pack.exe" export "$work/from" "$work/users.txt"
    cp -r "$work/from" "$work/to"
    rm "$work/to/MORVANTI.USR"
    win "$windows/morvanti-pack.exe" import "$work/users.txt" "$work/to"
    cmp "$work/from/MORVANTI.USR" "$work/to/MORVANTI.USR" || fail "import gave another file"
    need_linux
    "$linux/morvanti-pack" export "$work/from" "$work/users-linux.txt"
    cmp "$work/users.txt" "$work/users-linux.txt" || fail "the export differs from Linux's"
    cmp "$windows/sample-data/MORVANTI.MC" "$linux/sample-data/MORVANTI.MC" ||
      fail "the question file built differs from Linux's"
    ;;
  call-on-standard-io)
    # A new caller's call on pipes: the same bytes to the caller, and the
    # same files after it, as from the Linux door.
    keys >"$work/keys.in"
    for edition in windows linux; do
      cp -r "$windows/sample-data" "$work/$edition"
    done
    win "$windows/morvanti-nc.exe" "$work/windows/CHAIN.TXT" "$work/windows" \
      <"$work/keys.in" >"$work/windows.out"
    grep -q 'Guitar and songwriting' "$work/windows.out" || fail "no answers viewed"
    need_linux
    "$linux/morvanti-nc" "$work/linux/CHAIN.TXT" "$work/linux" <"$work/keys.in" >"$work/linux.out"
    cmp "$work/windows.out" "$work/linux.out" || fail "the caller saw other bytes"
    same_files_after_the_call "$work/linux" "$work/windows"
    ;;
  call-on-a-socket)
    # The Windows BBS hands a caller's socket to the door; the caller is a
    # Linux client.
    start_bbs_host
    # A caller new to the door, who says first whether he is male or female.
    { printf M; keys; } >"$work/keys.in"
    # The caller types everything at once and reads until the door hangs up.
    socat -t 60 "OPEN:$work/keys.in,ignoreeof!!CREATE:$work/caller.out" \
      "TCP:127.0.0.1:$(bbs_port)"
    wait "$door_pid" || fail "the door ended with $?: $(cat -v "$work/caller.out")"
    door_pid=
    grep -q 'Guitar and songwriting' "$work/caller.out" || fail "no answers viewed"
    grep -q 'Please e-mail all your comments' "$work/caller.out" || fail "no end screen"
    ;;
  idle-on-a-socket)
    # A caller at the menu, on a socket the BBS handed over: the door sleeps
    # until his next key (looking at the socket every 10 ms, it woke about
    # 550 times a second), and that key wakes it.
    start_bbs_host
    mkfifo "$work/keys"
    socat -t 60 - "TCP:127.0.0.1:$(bbs_port)" <"$work/keys" >"$work/caller.out" &
    caller_pid=$!
    exec 7>"$work/keys"
    printf M >&7
    for _ in $(seq 300); do
      grep -q 'Command(' "$work/caller.out" && break
      sleep 0.1
    done
    door=$(pgrep -f "^$windows/morvanti-nc.exe $work/door32.sys") || fail "no door at the menu"
    sleep 0.5  # the menu's last bytes on their way
    before=$(wake_ups "$door")
    sleep 2
    woke=$(($(wake_ups "$door") - before))
    echo "the door woke $woke times in 2 s at its menu"
    [ "$woke" -le 40 ] || fail "the door woke $woke times in 2 s waiting for a key"
    printf 'Q ' >&7  # Q, and a key for the end screen's pause
    exec 7>&-
    wait "$door_pid" || fail "the door ended with $?: $(cat -v "$work/caller.out")"
    door_pid=
    wait "$caller_pid" || true
    caller_pid=
    grep -q 'Please e-mail all your comments' "$work/caller.out" || fail "no end screen"
    ;;
  editor-on-the-console)
    # morvanti-edit.exe in the console that Wine makes of a pseudo-terminal
    # (script's): the menu in the PC's colours, and Q ends it.
    cp -r "$windows/sample-data" "$work/data"
    mkfifo "$work/typed"
    (cd "$work/data" && TERM=xterm script -qefc "$wine_run $prefix $windows/morvanti-edit.exe" \
      "$work/screen" <"$work/typed" >/dev/null 2>&1) &
    door_pid=$!
    exec 8>"$work/typed"
    for _ in $(seq 300); do
      grep -q 'Command:' "$work/screen" 2>/dev/null && break
      sleep 0.1
    done
    printf q >&8
    wait "$door_pid" || fail "the editor ended with $?: $(cat -v "$work/screen")"
    door_pid=
    exec 8>&-
    # Bright white on red, the title's colours.
    grep -q $'\e\[97m\e\[41mMorvanti Edit v1.00' "$work/screen" ||
      fail "no title: $(cat -v "$work/screen")"
    grep -q 'es/no questions' "$work/screen" || fail "no menu"
    ;;
  locks-from-linux)
    need_linux
    cp -r "$linux/sample-data-nc" "$work/door"
    start_door "$linux/morvanti-nc"
    tool_refused_then_let_in win "$windows/morvanti-pack.exe"
    ;;
  locks-from-windows)
    need_linux
    cp -r "$linux/sample-data-nc" "$work/door"
    start_door "$wine_run" "$prefix" "$windows/morvanti-nc.exe"
    tool_refused_then_let_in "$linux/morvanti-pack"
    ;;
  *)
    fail "no check $check"
    ;;
esac
echo "ok: $check"
