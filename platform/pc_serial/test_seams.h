// The machine's hooks for tests: wiring of their own (scripted lines, which
// the tests make and keep the reach to: tests/support/doubles; or host
// devices by path), a log of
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

// A UART on a line that a test scripts, as the test makes them: the line
// reaches the far side's events through `bus`. The machine keeps both.
struct ScriptedPort {
  std::unique_ptr<SerialLine> line;
  std::unique_ptr<Uart8250> uart;
};
using ScriptedPortMaker = ScriptedPort (*)(int port, BusAccess& bus, bool fifo_enabled);

struct TestWiring {
  // Ports (1-4) to equip with a UART on a scripted line made by
  // `make_scripted_port`; the others have no UART unless `host_devices`
  // names one.
  std::vector<int> scripted_ports = {};
  // Ports (1-4) wired to a host device, by path, as MORVANTI_COMn would.
  std::map<int, std::string> host_devices = {};
  // UARTs with their FIFO enabled by the BBS (IIR reads 0xC0 | id).
  bool fifo_enabled = false;
  ScriptedPortMaker make_scripted_port = nullptr;
};
// Replaces the machine for a test (stops the running one first).
void MachineStartWith(const TestWiring& wiring);
std::vector<PortAccess> TakePortLog();
void SetPortLogging(bool on);
std::uint8_t PicMaskForTesting();
void SetPicMaskForTesting(std::uint8_t mask);

}  // namespace pc
