#include "platform/pc_serial/uart8250.h"

namespace pc {
namespace {

enum InterruptEnableBits : std::uint8_t {
  kReceivedDataAvailable = 1 << 0,
  kTransmitterHoldingEmpty = 1 << 1,
  kReceiverLineStatus = 1 << 2,
  kModemStatusChange = 1 << 3,
};

enum LineControlBits : std::uint8_t { kDivisorLatchAccess = 1 << 7 };

enum ModemControlBits : std::uint8_t {
  kDataTerminalReady = 1 << 0,
  kRequestToSend = 1 << 1,
  kOut1 = 1 << 2,
  kOut2 = 1 << 3,
  kLoopBack = 1 << 4,
};

enum LineStatusBits : std::uint8_t {
  kDataReady = 1 << 0,
  kOverrunError = 1 << 1,
  kParityError = 1 << 2,
  kFramingError = 1 << 3,
  kBreakInterrupt = 1 << 4,
  kHoldingRegisterEmpty = 1 << 5,
  kTransmitterEmpty = 1 << 6,
  kLineErrors = kOverrunError | kParityError | kFramingError | kBreakInterrupt,
};

enum ModemStatusBits : std::uint8_t {
  kDeltaClearToSend = 1 << 0,
  kDeltaDataSetReady = 1 << 1,
  kTrailingEdgeRingIndicator = 1 << 2,
  kDeltaCarrierDetect = 1 << 3,
  kClearToSend = 1 << 4,
  kDataSetReady = 1 << 5,
  kRingIndicator = 1 << 6,
  kCarrierDetect = 1 << 7,
  kModemDeltas = 0x0F,
};

// Interrupt identifications in IIR bits 0-3, highest priority first.
enum InterruptId : std::uint8_t {
  kIdLineStatus = 0x06,
  kIdReceivedData = 0x04,
  kIdCharacterTimeout = 0x0C,  // FIFO mode only
  kIdHoldingEmpty = 0x02,
  kIdModemStatus = 0x00,
  kIdNone = 0x01,
};
constexpr std::uint8_t kFifosEnabled = 0xC0;

}  // namespace

Uart8250::Uart8250(SerialLine& line, bool fifo_enabled, std::uint8_t initial_mcr)
    : line_(line), fifo_enabled_(fifo_enabled) {
  r_.mcr = initial_mcr & 0x1F;
  UpdateModemStatus();
  r_.msr &= ~kModemDeltas;  // no change has been seen yet
}

bool Uart8250::DivisorLatchAccess() const {
  return (r_.lcr & kDivisorLatchAccess) != 0;
}
bool Uart8250::LoopBack() const {
  return (r_.mcr & kLoopBack) != 0;
}

std::uint8_t Uart8250::InterruptId() const {
  std::uint8_t id = kIdNone;
  if ((r_.ier & kReceiverLineStatus) && (r_.lsr & kLineErrors)) {
    id = kIdLineStatus;
  } else if ((r_.ier & kReceivedDataAvailable) && (r_.lsr & kDataReady)) {
    // With its FIFO on, a 16550 reports a lone byte (below the trigger
    // level) as a character time-out; the model holds one byte at a time.
    id = fifo_enabled_ ? kIdCharacterTimeout : kIdReceivedData;
  } else if ((r_.ier & kTransmitterHoldingEmpty) && thr_ipending_) {
    id = kIdHoldingEmpty;
  } else if ((r_.ier & kModemStatusChange) && (r_.msr & kModemDeltas)) {
    id = kIdModemStatus;
  }
  return fifo_enabled_ ? (kFifosEnabled | id) : id;
}

std::uint8_t Uart8250::Read(int offset) {
  std::uint8_t value = 0;
  switch (offset & 7) {
    case kData:
      if (DivisorLatchAccess()) return r_.dll;
      value = r_.rbr;
      r_.lsr &= ~kDataReady;
      ReceiveFromLine();
      break;
    case kInterruptEnable:
      return DivisorLatchAccess() ? r_.dlm : r_.ier;
    case kInterruptId:
      value = InterruptId();
      if ((value & 0x0F) == kIdHoldingEmpty) thr_ipending_ = false;
      break;
    case kLineControl:
      return r_.lcr;
    case kModemControl:
      return r_.mcr;
    case kLineStatus:
      value = r_.lsr;
      r_.lsr &= ~kLineErrors;
      break;
    case kModemStatus:
      value = r_.msr;
      r_.msr &= ~kModemDeltas;
      break;
    case kScratch:
      return r_.scr;
    default:
      break;
  }
  UpdateInterrupt();
  return value;
}

void Uart8250::Write(int offset, std::uint8_t value) {
  switch (offset & 7) {
    case kData:
      if (DivisorLatchAccess()) {
        r_.dll = value;
        return;
      }
      r_.thr = value;
      r_.lsr &= ~(kHoldingRegisterEmpty | kTransmitterEmpty);
      thr_ipending_ = false;
      TransmitToLine();
      break;
    case kInterruptEnable: {
      if (DivisorLatchAccess()) {
        r_.dlm = value;
        return;
      }
      const std::uint8_t before = r_.ier;
      r_.ier = value & 0x0F;
      // Enabling the THRE interrupt with the holding register empty raises
      // it at once: drivers start sending this way.
      if ((r_.ier & kTransmitterHoldingEmpty) && !(before & kTransmitterHoldingEmpty)) {
        thr_ipending_ = (r_.lsr & kHoldingRegisterEmpty) != 0;
      } else if (!(r_.ier & kTransmitterHoldingEmpty)) {
        thr_ipending_ = false;
      }
      break;
    }
    case kInterruptId:
      // The 8250 has no FIFO control register; the FIFO state is wiring.
      return;
    case kLineControl:
      r_.lcr = value;
      return;
    case kModemControl: {
      const bool was_loop_back = LoopBack();
      r_.mcr = value & 0x1F;
      UpdateModemStatus();
      // In loop-back the modem outputs are held inactive.
      line_.SetModemOutputs(!LoopBack() && (r_.mcr & kDataTerminalReady),
                            !LoopBack() && (r_.mcr & kRequestToSend));
      if (was_loop_back != LoopBack()) {
        ReceiveFromLine();
        TransmitToLine();
      }
      break;
    }
    case kLineStatus:
    case kModemStatus:
      return;  // read-only on the 8250 (factory test only)
    case kScratch:
      r_.scr = value;
      return;
    default:
      return;
  }
  UpdateInterrupt();
}

void Uart8250::PollLine() {
  ReceiveFromLine();
  TransmitToLine();
  UpdateInterrupt();
}

void Uart8250::SetModemInputs(const ModemInputs& inputs) {
  line_inputs_ = inputs;
  UpdateModemStatus();
  UpdateInterrupt();
}

void Uart8250::ReceiveFromLine() {
  if (LoopBack() || (r_.lsr & kDataReady)) return;
  std::uint8_t byte = 0;
  if (line_.TakeReceived(byte)) {
    r_.rbr = byte;
    r_.lsr |= kDataReady;
  }
}

void Uart8250::TransmitToLine() {
  if (r_.lsr & kHoldingRegisterEmpty) return;
  if (LoopBack()) {
    // The transmitter output is wired to the receiver input.
    if (r_.lsr & kDataReady) r_.lsr |= kOverrunError;
    r_.rbr = r_.thr;
    r_.lsr |= kDataReady;
  } else if (!line_.OfferTransmit(r_.thr)) {
    return;
  }
  r_.lsr |= kHoldingRegisterEmpty | kTransmitterEmpty;
  thr_ipending_ = true;
}

void Uart8250::UpdateModemStatus() {
  ModemInputs now = line_inputs_;
  if (LoopBack()) {
    // Loop-back feeds the modem control outputs back as the inputs.
    now.cts = (r_.mcr & kRequestToSend) != 0;
    now.dsr = (r_.mcr & kDataTerminalReady) != 0;
    now.ri = (r_.mcr & kOut1) != 0;
    now.dcd = (r_.mcr & kOut2) != 0;
  }
  const std::uint8_t old = r_.msr;
  std::uint8_t lines = (now.cts ? kClearToSend : 0) | (now.dsr ? kDataSetReady : 0) |
                       (now.ri ? kRingIndicator : 0) | (now.dcd ? kCarrierDetect : 0);
  std::uint8_t deltas = old & kModemDeltas;
  const std::uint8_t changed = (old ^ lines) & 0xF0;
  if (changed & kClearToSend) deltas |= kDeltaClearToSend;
  if (changed & kDataSetReady) deltas |= kDeltaDataSetReady;
  if ((changed & kRingIndicator) && !now.ri) deltas |= kTrailingEdgeRingIndicator;
  if (changed & kCarrierDetect) deltas |= kDeltaCarrierDetect;
  r_.msr = lines | deltas;
}

void Uart8250::UpdateInterrupt() {
  // PC serial cards pass INTR to the bus only while OUT2 is set, and in
  // loop-back the OUT2 pin is held inactive like the other outputs.
  const bool pending = (InterruptId() & kIdNone) == 0;
  const bool line = pending && (r_.mcr & kOut2) && !LoopBack();
  if (line == irq_line_) return;
  irq_line_ = line;
  if (irq_listener_) irq_listener_(line);
}

}  // namespace pc
