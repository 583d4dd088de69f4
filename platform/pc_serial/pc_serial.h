// The PC serial hardware on this host: an I/O port bus carrying an 8250
// UART at each of the four COM base addresses and the master 8259 interrupt
// controller, the processor's interrupt flag and its interrupt vector table.
//
// The line side of each UART is wired to a host character device: COM1 to
// COM4 are /dev/ttyS0 to /dev/ttyS3 unless MORVANTI_COM1 .. MORVANTI_COM4
// name another path (a pseudo-terminal, one end of a socat pair, /dev/null).
// A COM port with no device behind it has no UART.
//
// Interrupts are delivered asynchronously: while the foreground runs with
// interrupts enabled, an installed handler runs in its own context (a
// thread standing for the interrupt), and never while the foreground has
// them disabled.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace pc {

// ---------------------------------------------------------------------------
// The port-I/O operations: all that a driver sees of the hardware.
std::uint8_t PortIn(std::uint16_t port);
void PortOut(std::uint16_t port, std::uint8_t value);
void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI
using InterruptHandler = void (*)();
InterruptHandler GetInterruptVector(std::uint8_t vector);                // DOS function 35h
void SetInterruptVector(std::uint8_t vector, InterruptHandler handler);  // 25h

// ---------------------------------------------------------------------------
// The machine's wiring. MachineStart builds the bus from the environment (or
// from the test wiring below) and starts interrupt delivery; it installs an
// exit procedure that stops them again at the end of the program. Calling it
// twice does nothing.
void MachineStart();
void MachineStop();

// ---------------------------------------------------------------------------
// Tests: a scripted line in place of a host device, on which tests set the
// modem lines, push received bytes and read what was transmitted, and a log
// of every port access in order.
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

struct TestWiring {
  // Ports (1-4) to equip with a UART on a scripted line; the others have no
  // UART unless `host_devices` names one.
  std::vector<int> scripted_ports = {};
  // Ports (1-4) wired to a host device, by path, as MORVANTI_COMn would.
  std::map<int, std::string> host_devices = {};
  // UARTs with their FIFO enabled by the BBS (IIR reads 0xC0 | id).
  bool fifo_enabled = false;
};
// Replaces the machine for a test (stops the running one first).
void MachineStartForTesting(const TestWiring& wiring);
TestLine& ScriptedLine(int port);
std::vector<PortAccess> TakePortLog();
void SetPortLogging(bool on);
std::uint8_t PicMaskForTesting();
void SetPicMaskForTesting(std::uint8_t mask);

}  // namespace pc
