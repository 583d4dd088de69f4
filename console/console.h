// The console edition of the door, morvanti-nc: the door's terminal over
// standard output with ANSI sequences and standard input one byte at a
// time, the way Linux BBSes run standard-I/O doors; and the program around
// it.
//
// The caller's line is standard input and output (dos::OpenStandardLine).
// When it closes (end of input, a failed read or write, SIGHUP, SIGTERM or
// SIGINT) the call has ended: CallEnded() is true, GetKey gives 0 at once,
// Pause does not wait and nothing more is written. A line input that outlasts its limit of
// 300 seconds ends the call too; the line stays open then, so GetKey and
// Pause still wait for keys.
#pragma once

#include <string_view>

#include "door/terminal.h"

namespace console {

// Standard input and output as the caller's line.
class StdioLine : public door::CallerLine {
 public:
  Opened Open() override { return Opened::kCaller; }
  void Send(std::string_view bytes) override;
  bool ByteWaiting() override;
  bool Receive(char& byte) override;
  bool LineUp() override;
  void Flush() override;
};

// The console edition's program: command line (CHAIN.TXT, optional data
// directory), then the door. Ends the program.
[[noreturn]] void ConsoleMain();

}  // namespace console
