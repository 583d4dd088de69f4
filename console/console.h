// The console edition of the door, morvanti-nc: the door's terminal over
// standard output with ANSI sequences and standard input one byte at a
// time, the way Linux BBSes run standard-I/O doors, or over the caller's
// telnet socket when a DOOR32.SYS hands the door one; and the program around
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
#include "platform/dos/dos.h"
#include "platform/socket_line/socket_line.h"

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

// The caller's telnet socket that the BBS hands the door (DOOR32.SYS comm
// type 2). The end of the connection, the BBS's hang-up signal (SIGHUP,
// SIGTERM, SIGINT), or a client that takes no output for a minute is the end
// of the call. What is still unsent when the program ends goes out on the
// way, if the client takes it.
class TelnetLine : public door::CallerLine {
 public:
  explicit TelnetLine(int socket);
  ~TelnetLine() override;
  TelnetLine(const TelnetLine&) = delete;
  TelnetLine& operator=(const TelnetLine&) = delete;

  Opened Open() override;
  void Send(std::string_view bytes) override;
  bool ByteWaiting() override;
  bool Receive(char& byte) override;
  bool LineUp() override;
  void CallEndsIn(double seconds) override;

 private:
  static void FlushOnExit();
  socket_line::SocketLine socket_;
  dos::ExitProcedure previous_exit_ = nullptr;
  bool exit_installed_ = false;
};

// The console edition on a socket: no BBS watches the call, so the door
// keeps the serial edition's limits itself. A call idle for 300 seconds at
// any wait for a key has ended, a line input's limit ends its wait by
// itself, and an ended call waits for nothing more.
door::Edition SocketEdition(bool ansi);

// The console edition's program: command line (CHAIN.TXT, optional data
// directory), then the door. Ends the program.
[[noreturn]] void ConsoleMain();

}  // namespace console
