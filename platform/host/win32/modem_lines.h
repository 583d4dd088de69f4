// Inside the Win32 host: a COM port's modem lines, the few comm calls that
// read and drive them, behind one interface. A port with no modem lines of
// its own (a pseudo-terminal that Wine maps to a COM port) can then have a
// test's modem stand in for them. Not for use outside platform/host/win32/
// and the tests.
#pragma once

#include <memory>

#include "platform/host/win32/win32.h"

namespace host::win32 {

class ModemLines {
 public:
  virtual ~ModemLines() = default;
  // GetCommModemStatus: the MS_*_ON bits; false when the port has no lines
  // to read.
  virtual bool Status(DWORD& status) = 0;
  // DTR and RTS as they stand; false when the port cannot say.
  virtual bool Outputs(bool& dtr, bool& rts) = 0;
  // EscapeCommFunction: SETDTR, CLRDTR, SETRTS or CLRRTS.
  virtual void Escape(DWORD function) = 0;
  // Returns when an input may have changed, or when `stop` is set; false at
  // once when the port cannot wait for a change (the caller then polls).
  virtual bool WaitForChange(HANDLE stop) = 0;
};

// The port's own lines, through the Win32 comm API (serial_device.cpp).
std::unique_ptr<ModemLines> PortModemLines(HANDLE port);

// The test seam: the modem a test stands in with for the port's lines, or
// null for the port's own. Defined only in the tests' copy of the serial
// door (tests/windows/modem_double.cpp); an installed program has no
// definition, and the weak reference is null.
[[gnu::weak]] std::unique_ptr<ModemLines> TestModemLines(HANDLE port);

}  // namespace host::win32
