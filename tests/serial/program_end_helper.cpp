// A serial door in miniature for the program-end tests: it opens COM1 on the
// line the environment names and ends the way its argument says ("normal",
// "halt", "error", or "never" to end without opening the port). An exit
// procedure installed before the driver's reports the hardware as the
// driver's handler left it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "tests/support/doubles/doubles.h"

namespace {

dos::ExitProcedure previous_exit = nullptr;

void BbsHandler() {}  // the vector as the BBS left it

void ReportHardware() {
  dos::SetExitProc(previous_exit);
  const std::vector<pc::PortAccess> end_accesses = pc::TakePortLog();
  std::printf("MCR=%02X IER=%02X MASK=%02X VECTOR=%s ACCESSES=%zu\n", pc::PortIn(0x3FC),
              pc::PortIn(0x3F9), pc::PortIn(0x21),
              pc::GetInterruptVector(0x0C) == &BbsHandler ? "bbs" : "other", end_accesses.size());
}

void Door() {
  previous_exit = dos::GetExitProc();
  dos::SetExitProc(ReportHardware);
  serial::ComInstallExitHandler();

  // The state the BBS hands over.
  pc::PortOut(0x3FC, 0x01);
  pc::PortOut(0x3F9, 0x05);
  pc::PortOut(0x21, 0xB8);
  pc::SetInterruptVector(0x0C, BbsHandler);

  const std::string mode = dos::ParamStr(1);
  if (mode != "never") {
    std::uint16_t result = serial::ComOk;
    serial::ComOpen(1, result);
    if (result != serial::ComOk) std::printf("open: %u\n", unsigned{result});
    for (const char c : std::string("bye")) serial::ComSend(static_cast<std::uint8_t>(c));
    pc::PortOut(0x21, pc::PortIn(0x21) | 0x01);  // another mask bit changes meanwhile
  }
  pc::SetPortLogging(true);
  if (mode == "halt") dos::Halt(3);
  if (mode == "error") dos::RunError(201);
}

}  // namespace

int main(int argc, char** argv) {
  pc::MachineStart();
  dos::RunProgram(argc, argv, Door);
}
