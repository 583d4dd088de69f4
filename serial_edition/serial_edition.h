// The serial edition of the door, morvanti: the caller on a serial port
// (lines::ComPortLine, the port that parameter 2 names) and the sysop's PC
// console as the local screen, through the one start-up (door::Start).
#pragma once

#include <string_view>

#include "door/door.h"
#include "door/terminal.h"

namespace serial_edition {

class SerialProgram : public door::Program {
 public:
  // The sysop's screen: the PC console (lines::PcScreen) in the program.
  explicit SerialProgram(door::LocalScreen& screen) : screen_(screen) {}
  const door::Edition& BaseEdition() const override { return door::kSerialEdition; }
  void TellSysop(std::string_view line) override;
  void RunCall(const door::Call& call) override;

 private:
  door::LocalScreen& screen_;
};

}  // namespace serial_edition
