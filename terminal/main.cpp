// morvanti: the door on a serial line.
#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "terminal/terminal.h"

namespace {
void SerialDoor() {
  // The driver's exit procedure goes in before any of the door's own code.
  serial::ComInstallExitHandler();
  // A negative number becomes a large unsigned one, which the driver rejects.
  terminal::SerialLine line(static_cast<std::uint16_t>(door::ParseNumber(dos::ParamStr(2))));
  terminal::PcScreen screen;
  door::Terminal term(door::kSerialEdition, line, &screen);
  door::DoorMain(term);
}
}  // namespace

int main(int argc, char** argv) {
  pc::MachineStart();
  pc::ConsoleStart();
  // Ctrl-C on the sysop's keyboard is a key like any other in the door.
  pc::SetBreakChecking(false);
  // A BBS hangs up or stops the node with SIGHUP, SIGTERM or SIGINT: the call
  // is over, and the door ends as after a lost carrier.
  pc::SetHangUpSignalsHalt(false);
  dos::RunProgram(argc, argv, SerialDoor);
}
