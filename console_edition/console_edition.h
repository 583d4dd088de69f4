// The console edition of the door, morvanti-nc, through the one start-up
// (door::Start): the caller on standard input and output with ANSI
// sequences, the way Linux BBSes run standard-I/O doors (lines::StdioLine),
// or on the caller's telnet socket when a DOOR32.SYS hands the door one
// (lines::TelnetLine). It has no local screen: what the serial edition
// shows the sysop goes to standard output, or for a socket it cannot use to
// standard error, the BBS's log.
//
// When the caller's line closes (end of input, a failed read or write,
// SIGHUP, SIGTERM or SIGINT) the call has ended: CallEnded() is true, GetKey
// gives 0 at once, Pause does not wait and nothing more is written. A line
// input that outlasts its limit of 300 seconds ends the call too; the line
// stays open then, so GetKey and Pause still wait for keys.
#pragma once

#include <string_view>

#include "door/door.h"
#include "door/terminal.h"

namespace console_edition {

class ConsoleProgram : public door::Program {
 public:
  const door::Edition& BaseEdition() const override { return door::kConsoleEdition; }
  void TellSysop(std::string_view line) override;
  void Refuse(const door::CallReading& reading) override;
  void RunCall(const door::Call& call) override;

 private:
  void OpenStandardLine();
  bool standard_line_open_ = false;
};

// The console edition on a socket: no BBS watches the call, so the door
// keeps the serial edition's limits itself. A call idle for 300 seconds at
// any wait for a key has ended, a line input's limit ends its wait by
// itself, and an ended call waits for nothing more.
door::Edition SocketEdition(bool ansi);

// --help and --version, which a sysop tries before anything else, answered
// on standard output; false for every other command line.
bool AnsweredAnOption();

}  // namespace console_edition
