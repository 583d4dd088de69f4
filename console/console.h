// The console edition of the door, morvanti-nc: the door's terminal and
// start-up operations (door/door.h's terminal_ops) over standard output with
// ANSI sequences and standard input one byte at a time, the way Linux BBSes
// run standard-I/O doors; and the program around them.
//
// The caller's line is standard input and output (dos::OpenStandardLine).
// When it closes (end of input, a failed read or write, SIGHUP, SIGTERM or
// SIGINT) the call has ended: CallEnded() is true, GetKey gives 0 at once,
// Pause does not wait and nothing more is written. A line input that outlasts its limit of
// 300 seconds ends the call too; the line stays open then, so GetKey and
// Pause still wait for keys.
#pragma once

#include "door/door.h"

namespace console {

// The console edition's program: command line (CHAIN.TXT, optional data
// directory), then the door. Ends the program.
[[noreturn]] void ConsoleMain();

// Tests: forget the chain file and a line input's expiry, as at program start.
void ResetCallForTesting();

}  // namespace console
