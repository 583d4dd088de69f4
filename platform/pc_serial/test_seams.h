// The machine's hooks for tests: wiring of their own (scripted lines, which
// the tests make: tests/support/doubles, or host devices by path), a log of
// every port access in order, and the 8259's mask. No program includes this
// header.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/pc_serial/lines.h"
#include "platform/pc_serial/pc_serial.h"
#include "platform/pc_serial/uart8250.h"

namespace pc {

struct PortAccess {
  bool write = false;
  std::uint16_t port = 0;
  std::uint8_t value = 0;
  // A SetInterruptVector, logged in its place among the port accesses (with
  // `port` the vector number), so that tests can see what was masked then.
  bool vector = false;
  bool operator==(const PortAccess&) const = default;
};

class TestLine {
 public:
  virtual ~TestLine() = default;
  virtual void SetCarrier(bool present) = 0;  // DCD
  virtual void SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) = 0;
  virtual void Receive(const std::string& bytes) = 0;  // bytes from the far end
  virtual std::string TakeTransmitted() = 0;           // bytes the UART has sent
  // Whether the UART's transmitter drains at once (true) or only on Drain.
  virtual void SetAutoDrain(bool on) = 0;
  virtual void Drain(int bytes) = 0;
};

// A scripted line as the machine wires it: it reaches the far side's events
// through the bus, and is handed its UART once that is made.
class ScriptedLineBase : public SerialLine, public TestLine {
 public:
  virtual void Attach(Uart8250& uart) = 0;
};
using ScriptedLineMaker = std::unique_ptr<ScriptedLineBase> (*)(BusAccess& bus);

struct TestWiring {
  // Ports (1-4) to equip with a UART on a scripted line made by
  // `make_scripted_line`; the others have no UART unless `host_devices`
  // names one.
  std::vector<int> scripted_ports = {};
  // Ports (1-4) wired to a host device, by path, as MORVANTI_COMn would.
  std::map<int, std::string> host_devices = {};
  // UARTs with their FIFO enabled by the BBS (IIR reads 0xC0 | id).
  bool fifo_enabled = false;
  ScriptedLineMaker make_scripted_line = nullptr;
};
// Replaces the machine for a test (stops the running one first).
void MachineStartWith(const TestWiring& wiring);
TestLine& ScriptedLine(int port);
std::vector<PortAccess> TakePortLog();
void SetPortLogging(bool on);
std::uint8_t PicMaskForTesting();
void SetPicMaskForTesting(std::uint8_t mask);

}  // namespace pc
