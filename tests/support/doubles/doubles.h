// Test doubles for the platform layers, linked into every test and never
// into a program: a clock that stands still unless a test sets or advances
// it, and a scripted far end for a UART's line, on which a test sets the
// modem lines, pushes received bytes and reads what was transmitted. Both go
// in through the layers' hooks (platform/dos/test_seams.h,
// platform/pc_serial/test_seams.h, platform/pc_console/test_seams.h), which
// this header brings along.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "platform/dos/test_seams.h"
#include "platform/pc_console/test_seams.h"
#include "platform/pc_serial/test_seams.h"

namespace dos {

// The DOS clock stands at this time of day until set or advanced again.
void SetClockForTesting(double seconds_since_midnight);
void AdvanceClockForTesting(double seconds);  // wraps at midnight
// The host's clock again.
void UseRealClock();
inline void RestartHostClockForTesting(HostClockSources sources) {
  RestartHostClock(sources);
}

}  // namespace dos

namespace pc {

// A script in place of a UART's far end. Transmitted bytes are kept for the
// test; with auto-drain off the holding register stays full until Drain.
class ScriptedSerialLine final : public SerialLine {
 public:
  explicit ScriptedSerialLine(BusAccess& bus) : bus_(bus) {}
  void Attach(Uart8250& uart) { uart_ = &uart; }

  void SetCarrier(bool present);  // DCD
  void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd);
  void Receive(const std::string& bytes);  // bytes from the far end
  std::string TakeTransmitted();           // bytes the UART has sent
  // Whether the UART's transmitter drains at once (true) or only on Drain.
  void SetAutoDrain(bool on);
  void Drain(int bytes);

  bool TakeReceived(std::uint8_t& byte) override;
  bool OfferTransmit(std::uint8_t byte) override;

 private:
  BusAccess& bus_;
  Uart8250* uart_ = nullptr;
  // Guarded by the bus lock.
  ModemInputs inputs_;
  std::deque<std::uint8_t> pending_;
  std::string transmitted_;
  bool auto_drain_ = true;
  int drain_credit_ = 0;
};

// Replaces the machine for a test (stops the running one first), with
// ScriptedSerialLine on the scripted ports.
void MachineStartForTesting(TestWiring wiring);
// The scripted line of a port of that machine; a port without one ends the
// test program.
ScriptedSerialLine& ScriptedLine(int port);

}  // namespace pc
