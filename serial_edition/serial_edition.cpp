// The serial edition's program around the door.
#include "serial_edition/serial_edition.h"

#include <cstdint>
#include <string_view>

#include "door/door.h"
#include "door/terminal.h"
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "text/text.h"

namespace serial_edition {

void SerialProgram::TellSysop(std::string_view line) {
  screen_.WriteLine(line);
}

void SerialProgram::RunCall(const door::Call& call) {
  // A DOOR32.SYS's serial port or a local call: the caller is on the port
  // of the command line. A negative number becomes a large unsigned one,
  // which the driver rejects.
  lines::ComPortLine line(static_cast<std::uint16_t>(text::ParseNumber(dos::ParamStr(2))));
  door::Terminal term(door::kSerialEdition, line, &screen_);
  door::RunDoor(term, call);
}

}  // namespace serial_edition
