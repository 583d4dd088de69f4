// A serial port as the caller's line, through the serial driver.
#include <cstdint>
#include <string_view>

#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "serial/serial.h"

namespace lines {

door::CallerLine::Opened ComPortLine::Open() {
  std::uint16_t result = serial::ComOk;
  serial::ComOpen(port_, result);
  if (result == serial::ComBadPort || result == serial::ComNoUart) return Opened::kUnusable;
  // A good port without carrier: the sysop is trying the door at the PC.
  return serial::ComCarrier() ? Opened::kCaller : Opened::kNoCaller;
}

void ComPortLine::Send(std::string_view bytes) {
  for (const char byte : bytes) serial::ComSend(static_cast<std::uint8_t>(byte));
}

bool ComPortLine::ByteWaiting() {
  return !serial::ComRxEmpty();
}

bool ComPortLine::Receive(char& byte) {
  while (serial::ComRxEmpty()) {
    if (!serial::ComCarrier()) return false;
    dos::ReleaseTimeSlice();
  }
  byte = static_cast<char>(serial::ComReceive());
  return true;
}

bool ComPortLine::LineUp() {
  return serial::ComCarrier();
}

}  // namespace lines
