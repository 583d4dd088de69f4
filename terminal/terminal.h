// The serial edition's line and local screen, under the door's terminal:
// - SerialLine: the caller's line through the interrupt-driven driver of
//   serial/, on the port that the command line names;
// - PcScreen: the sysop's PC console, rows 1 to 24 mirroring the caller's
//   screen and the caller's name on row 25, and its keyboard.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/terminal.h"

namespace terminal {

class SerialLine : public door::CallerLine {
 public:
  // Port 1 to 4; any other number opens nothing.
  explicit SerialLine(std::uint16_t port) : port_(port) {}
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

}  // namespace terminal
