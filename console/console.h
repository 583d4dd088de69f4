// The console edition's terminal layer: the door's terminal and start-up
// operations (door/door.h) over standard output with ANSI sequences and
// standard input one byte at a time, as Linux BBSes run standard-I/O doors.
#pragma once

#include "door/door.h"

namespace console {

// The console edition's program: command line (CHAIN.TXT, optional data
// directory), then the door. Ends the program.
[[noreturn]] void ConsoleMain();

}  // namespace console
