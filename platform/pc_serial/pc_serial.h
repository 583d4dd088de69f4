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
// twice does nothing. (Tests wire the machine their own way: test_seams.h.)
void MachineStart();
void MachineStop();

}  // namespace pc
