#include "serial/serial.h"

#include <atomic>
#include <cstdint>

#include "platform/dos/dos.h"
#include "platform/pc_serial/pc_serial.h"

namespace serial {
namespace {

enum UartRegister : std::uint16_t {
  kData = 0,
  kInterruptEnable = 1,
  kInterruptId = 2,
  kLineControl = 3,
  kModemControl = 4,
  kLineStatus = 5,
  kModemStatus = 6,
};

enum : std::uint8_t {
  // IER
  kReceivedDataInterrupt = 0x01,
  kTransmitEmptyInterrupt = 0x02,
  // IIR: bit 0 clear while an interrupt is pending; bits 1-2 the 8250's
  // identification. A 16550 with its FIFO on adds bits 6-7 and reports a
  // character time-out as 6 (bit 3 set); masked to the 8250 bits that reads
  // as received data, which is what it is.
  kNoInterruptPending = 0x01,
  kIdentificationBits = 0x06,
  kIdModemStatus = 0,
  kIdTransmitEmpty = 1,
  kIdReceivedData = 2,
  kIdLineStatus = 3,
  // LCR: 8 data bits, no parity, 1 stop bit, divisor latch off.
  kEightNoneOne = 0x03,
  // MCR
  kDataTerminalReady = 0x01,
  kRequestToSend = 0x02,
  kOut2 = 0x08,
  // LSR
  kHoldingRegisterEmpty = 0x20,
  // MSR
  kCarrierDetect = 0x80,
};

constexpr std::uint16_t kPicCommand = 0x20;
constexpr std::uint16_t kPicMask = 0x21;
constexpr std::uint8_t kEndOfInterrupt = 0x20;

constexpr std::uint16_t kReceiveRingSize = 128;
constexpr std::int16_t kTransmitRingSize = 16;
// A UART that keeps reporting a source its read does not clear must not
// hold the handler forever; it leaves after this many and asks again.
constexpr int kMaxSourcesPerInterrupt = 64;

// The driver's one port. Counts and indexes are shared with the interrupt
// context and read and written whole; the foreground changes them only with
// interrupts disabled.
struct ComState {
  std::atomic<bool> is_open{false};
  std::uint16_t data = 0;
  std::uint16_t interrupt_enable = 0;
  std::uint16_t interrupt_id = 0;
  std::uint16_t line_control = 0;
  std::uint16_t modem_control = 0;
  std::uint16_t line_status = 0;
  std::uint16_t modem_status = 0;
  std::uint8_t vector = 0;
  std::uint8_t mask_bit = 0;

  std::uint8_t saved_ier = 0;
  std::uint8_t saved_mcr = 0;
  std::uint8_t saved_pic_mask = 0;
  pc::InterruptHandler saved_vector = nullptr;

  std::uint8_t receive_ring[kReceiveRingSize] = {};  // slots 1 to 128
  std::atomic<std::uint16_t> receive_write{1};
  std::atomic<std::uint16_t> receive_read{1};
  std::atomic<std::uint16_t> receive_count{0};

  std::uint8_t transmit_ring[kTransmitRingSize] = {};  // slots 1 to 16
  std::atomic<std::int16_t> transmit_write{1};
  std::atomic<std::int16_t> transmit_read{1};
  std::atomic<std::int16_t> transmit_count{0};

  dos::ExitProcedure previous_exit = nullptr;
  bool exit_handler_installed = false;
};
ComState com;

void ReceiveByte() {
  const std::uint8_t byte = pc::PortIn(com.data);
  const std::uint16_t count = com.receive_count;
  if (count >= kReceiveRingSize) return;  // ring full: the byte is dropped
  const std::uint16_t slot = com.receive_write;
  com.receive_ring[slot - 1] = byte;
  com.receive_write = slot >= kReceiveRingSize ? 1 : slot + 1;
  com.receive_count = count + 1;
}

void TransmitByte() {
  const std::int16_t count = com.transmit_count;
  if (count <= 0) {
    // Nothing left: no more transmit interrupts until ComSend asks again.
    pc::PortOut(com.interrupt_enable, pc::PortIn(com.interrupt_enable) & ~kTransmitEmptyInterrupt);
    return;
  }
  if ((pc::PortIn(com.line_status) & kHoldingRegisterEmpty) == 0) return;
  const std::int16_t slot = com.transmit_read;
  pc::PortOut(com.data, com.transmit_ring[slot - 1]);
  com.transmit_read = static_cast<std::int16_t>(slot >= kTransmitRingSize ? 1 : slot + 1);
  com.transmit_count = static_cast<std::int16_t>(count - 1);
}

}  // namespace

void ComInstallExitHandler() {
  if (com.exit_handler_installed) return;
  com.previous_exit = dos::GetExitProc();
  dos::SetExitProc(ComExitHandler);
  com.exit_handler_installed = true;
}

void ComExitHandler() {
  com.exit_handler_installed = false;
  ComClose();
  dos::SetExitProc(com.previous_exit);
}

void ComResetRx() {
  pc::DisableInterrupts();
  com.receive_count = 0;
  com.receive_write = 1;
  com.receive_read = 1;
  pc::EnableInterrupts();
}

void ComResetTx() {
  pc::DisableInterrupts();
  com.transmit_count = 0;
  com.transmit_write = 1;
  com.transmit_read = 1;
  pc::EnableInterrupts();
}

void ComOpen(std::uint16_t port, std::uint16_t& result) {
  if (com.is_open) {
    result = ComAlreadyOpen;
    return;
  }
  if (port < 1 || port > 4) {
    result = ComBadPort;
    return;
  }
  const ComPort& entry = ComPortTable[port];
  com.data = entry.base + kData;
  com.interrupt_enable = entry.base + kInterruptEnable;
  com.interrupt_id = entry.base + kInterruptId;
  com.line_control = entry.base + kLineControl;
  com.modem_control = entry.base + kModemControl;
  com.line_status = entry.base + kLineStatus;
  com.modem_status = entry.base + kModemStatus;
  com.vector = entry.vector;
  com.mask_bit = static_cast<std::uint8_t>(1u << entry.irq);

  // A UART keeps the 0 written to IER; an empty bus reads back 0xFF.
  com.saved_ier = pc::PortIn(com.interrupt_enable);
  pc::PortOut(com.interrupt_enable, 0);
  if (pc::PortIn(com.interrupt_enable) != 0) {
    result = ComNoUart;
    return;
  }
  result = ComOk;

  // The IRQ stays masked while the vector changes.
  pc::DisableInterrupts();
  com.saved_pic_mask = pc::PortIn(kPicMask);
  pc::PortOut(kPicMask, com.saved_pic_mask | com.mask_bit);
  pc::EnableInterrupts();

  ComResetTx();
  ComResetRx();

  com.saved_vector = pc::GetInterruptVector(com.vector);
  pc::SetInterruptVector(com.vector, ComInterrupt);
  com.is_open = true;

  // The BBS has set the speed; only the frame is ours.
  pc::PortOut(com.line_control, kEightNoneOne);

  // DTR as the BBS left it, so the modem keeps the call; RTS; OUT2 passes
  // the UART's interrupt to the bus. OUT1 and loop-back off.
  pc::DisableInterrupts();
  com.saved_mcr = pc::PortIn(com.modem_control);
  pc::PortOut(com.modem_control, (com.saved_mcr & kDataTerminalReady) | kRequestToSend | kOut2);
  pc::EnableInterrupts();

  // Received data only; ComSend enables the transmit interrupt when it has
  // something to send.
  pc::PortOut(com.interrupt_enable, kReceivedDataInterrupt);

  pc::DisableInterrupts();
  pc::PortOut(kPicMask, pc::PortIn(kPicMask) & ~com.mask_bit);
  pc::EnableInterrupts();
}

void ComClose() {
  if (!com.is_open) return;
  com.is_open = false;
  pc::PortOut(com.modem_control, com.saved_mcr);
  pc::PortOut(com.interrupt_enable, com.saved_ier);
  // Only the port's own mask bit goes back; the others may have changed since.
  pc::DisableInterrupts();
  pc::PortOut(kPicMask,
              (pc::PortIn(kPicMask) & ~com.mask_bit) | (com.saved_pic_mask & com.mask_bit));
  pc::EnableInterrupts();
  pc::SetInterruptVector(com.vector, com.saved_vector);
}

void ComSend(std::uint8_t byte) {
  if (!com.is_open) return;
  // The interrupt handler makes room at the line's speed.
  while (!ComTxReady()) dos::ReleaseTimeSlice();
  pc::DisableInterrupts();
  const std::int16_t slot = com.transmit_write;
  com.transmit_ring[slot - 1] = byte;
  com.transmit_write = static_cast<std::int16_t>(slot >= kTransmitRingSize ? 1 : slot + 1);
  com.transmit_count = static_cast<std::int16_t>(com.transmit_count + 1);
  // With the holding register empty this raises a transmit interrupt at once.
  pc::PortOut(com.interrupt_enable, pc::PortIn(com.interrupt_enable) | kTransmitEmptyInterrupt);
  pc::EnableInterrupts();
}

std::uint8_t ComReceive() {
  if (!com.is_open || com.receive_count == 0) return 0;
  pc::DisableInterrupts();
  const std::uint16_t slot = com.receive_read;
  const std::uint8_t byte = com.receive_ring[slot - 1];
  com.receive_read = slot >= kReceiveRingSize ? 1 : slot + 1;
  com.receive_count = com.receive_count - 1;
  pc::EnableInterrupts();
  return byte;
}

bool ComCarrier() {
  return com.is_open && (pc::PortIn(com.modem_status) & kCarrierDetect) != 0;
}

bool ComTxReady() {
  return !com.is_open || com.transmit_count < kTransmitRingSize;
}

bool ComRxEmpty() {
  return !com.is_open || com.receive_count == 0;
}

void ComInterrupt() {
  std::uint8_t iir = pc::PortIn(com.interrupt_id);
  for (int sources = 0; (iir & kNoInterruptPending) == 0 && sources < kMaxSourcesPerInterrupt;
       ++sources) {
    switch ((iir & kIdentificationBits) >> 1) {
      case kIdReceivedData:
        ReceiveByte();
        break;
      case kIdTransmitEmpty:
        TransmitByte();
        break;
      case kIdModemStatus:
        pc::PortIn(com.modem_status);  // the read acknowledges it
        break;
      case kIdLineStatus:
        pc::PortIn(com.line_status);
        break;
      default:
        break;
    }
    iir = pc::PortIn(com.interrupt_id);
  }
  if ((iir & kNoInterruptPending) == 0) {
    // The 8259 is edge-triggered: with a source still pending the UART's
    // line stays high and would never ask again. Dropping and raising it
    // gives the controller a new edge, taken after the end of interrupt.
    const std::uint8_t enabled = pc::PortIn(com.interrupt_enable);
    pc::PortOut(com.interrupt_enable, 0);
    pc::PortOut(com.interrupt_enable, enabled);
  }
  pc::PortOut(kPicCommand, kEndOfInterrupt);
}

}  // namespace serial
