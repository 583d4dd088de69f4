// The caller's lines and the sysop's local screen that the door's terminal
// runs over (door/terminal.h), one file each:
// - ComPortLine (com_port_line.cpp): a serial port through the
//   interrupt-driven driver of serial/;
// - PcScreen (pc_screen.cpp): the sysop's PC console, rows 1 to 24
//   mirroring the caller's screen and the caller's name on row 25, and its
//   keyboard;
// - StdioLine (stdio_line.cpp): standard input and output, as a BBS runs a
//   native door;
// - TelnetLine (telnet_line.cpp): the caller's telnet socket that a
//   DOOR32.SYS hands over.
// A further line is one more file here, one more library in CMakeLists.txt
// and one more case where an edition picks its line.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/terminal.h"
#include "platform/dos/dos.h"
#include "platform/socket_line/socket_line.h"

namespace lines {

class ComPortLine : public door::CallerLine {
 public:
  // Port 1 to 4; any other number opens nothing.
  explicit ComPortLine(std::uint16_t port) : port_(port) {}
  Opened Open() override;
  void Send(std::string_view bytes) override;
  bool ByteWaiting() override;
  bool Receive(char& byte) override;
  bool LineUp() override;  // the carrier

 private:
  std::uint16_t port_;
};

class PcScreen : public door::LocalScreen {
 public:
  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override;
  // The foreground as it is (14 bright yellow), the background by its low
  // three bits (15 gives light grey).
  void SetColor(int foreground, int background) override;
  void Clear() override;
  void ShowStatusLine(std::string_view name) override;
  bool KeyWaiting() override;
  char ReadKey() override;
};

// Standard input and output as the caller's line (dos::OpenStandardLine,
// which the program calls once before the line is used). When it closes
// (end of input, a failed read or write, SIGHUP, SIGTERM or SIGINT) the
// call has ended.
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
  explicit TelnetLine(host::Handle socket);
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

}  // namespace lines
