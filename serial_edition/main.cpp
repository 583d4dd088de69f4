// morvanti: the door on a serial line.
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "serial_edition/serial_edition.h"

namespace {
void SerialDoor() {
  // The driver's exit procedure goes in before any of the door's own code.
  serial::ComInstallExitHandler();
  lines::PcScreen screen;
  serial_edition::SerialProgram program(screen);
  door::Start(program);
}
}  // namespace

int main(int argc, char** argv) {
  pc::MachineStart();
  pc::ConsoleStart();
  // Ctrl-C on the sysop's keyboard is a key like any other in the door.
  pc::SetBreakChecking(false);
  // The BBS's hang-up and stop signals end the call, not the program: the
  // start-up catches them, and the door ends as after a lost carrier.
  pc::SetHangUpSignalsHalt(false);
  dos::RunProgram(argc, argv, SerialDoor);
}
