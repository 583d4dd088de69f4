// The serial port driver: interrupt-driven input and output on an 8250-family
// UART at one of the PC's four COM ports, with a 128-byte receive ring, a
// 16-byte transmit ring and the carrier-detect line. It owns at most one port
// at a time and gives back what it changed when the program ends.
//
// It reaches the hardware only through the port-I/O operations of
// platform/pc_serial and the exit-procedure chain of platform/dos.
#pragma once

#include <cstdint>

namespace serial {

enum ComResult : std::uint16_t {
  ComOk = 0,
  ComBadPort = 1,
  ComNoUart = 2,
  ComAlreadyOpen = 3,
};

struct ComPort {
  std::uint16_t base;
  std::uint8_t vector;
  std::uint8_t irq;
};
// Indexed by port number 1 to 4 (entry 0 unused).
inline constexpr ComPort ComPortTable[5] = {
    {0, 0, 0}, {0x3F8, 0x0C, 4}, {0x2F8, 0x0B, 3}, {0x3E8, 0x0C, 4}, {0x2E8, 0x0B, 3},
};

// Installs ComExitHandler in the exit-procedure chain. The program calls it
// before any other code of the door runs.
void ComInstallExitHandler();

void ComOpen(std::uint16_t port, std::uint16_t& result);
void ComClose();
void ComSend(std::uint8_t byte);
std::uint8_t ComReceive();
bool ComCarrier();
bool ComTxReady();
bool ComRxEmpty();
void ComResetRx();
void ComResetTx();
void ComInterrupt();
void ComExitHandler();

}  // namespace serial
