// The 8250 UART: its register file, the interrupt identification derived
// from its state, and the modem lines. The line side (where transmitted bytes
// go and received bytes come from) is a SerialLine; the interrupt output is a
// line the UART drives and a listener sees, as the card's IRQ pin.
//
// Not thread-safe by itself: the machine calls it under its bus lock.
#pragma once

#include <cstdint>
#include <functional>

namespace pc {

struct ModemInputs {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
  bool operator==(const ModemInputs&) const = default;
};

// The far side of a UART: a host device or a test script.
class SerialLine {
 public:
  virtual ~SerialLine() = default;
  // Gives the next byte from the far end, if one waits. Called when the
  // receive buffer register is free, so bytes wait here instead of overrunning.
  virtual bool TakeReceived(std::uint8_t& byte) = 0;
  // Offers the byte in the holding register to the line. False: the line
  // cannot take it yet, and the holding register stays full.
  virtual bool OfferTransmit(std::uint8_t byte) = 0;
  virtual void SetModemOutputs(bool /*dtr*/, bool /*rts*/) {}
};

class Uart8250 {
 public:
  // Register offsets from the base address.
  enum Register : int {
    kData = 0,             // RBR / THR; DLL with DLAB
    kInterruptEnable = 1,  // IER; DLM with DLAB
    kInterruptId = 2,
    kLineControl = 3,
    kModemControl = 4,
    kLineStatus = 5,
    kModemStatus = 6,
    kScratch = 7,
  };

  Uart8250(SerialLine& line, bool fifo_enabled, std::uint8_t initial_mcr);

  std::uint8_t Read(int offset);
  void Write(int offset, std::uint8_t value);

  // From the line side: a byte may be waiting, or there is room to send.
  void PollLine();
  void SetModemInputs(const ModemInputs& inputs);

  // CTS, DSR, RI and DCD as MSR bits 4-7 show them.
  std::uint8_t ModemLines() const { return r_.msr & 0xF0; }

  // The interrupt output as the bus sees it (after the OUT2 gate).
  bool InterruptLine() const { return irq_line_; }
  void SetInterruptListener(std::function<void(bool)> listener) {
    irq_listener_ = std::move(listener);
  }

 private:
  struct Registers {
    std::uint8_t rbr = 0;     // 0 R  receive buffer, DLAB = 0
    std::uint8_t thr = 0;     // 0 W  transmit holding, DLAB = 0
    std::uint8_t dll = 0x0C;  // 0 RW divisor latch low, DLAB = 1 (9600 bps)
    std::uint8_t dlm = 0;     // 1 RW divisor latch high, DLAB = 1
    std::uint8_t ier = 0;     // 1 RW interrupt enable, DLAB = 0
    std::uint8_t lcr = 0x03;  // 3 RW line control
    std::uint8_t mcr = 0;     // 4 RW modem control
    std::uint8_t lsr = 0x60;  // 5 R  line status (THRE and TEMT at reset)
    std::uint8_t msr = 0;     // 6 R  modem status: lines 4-7, deltas 0-3
    std::uint8_t scr = 0;     // 7 RW scratch
  };

  bool DivisorLatchAccess() const;
  bool LoopBack() const;
  std::uint8_t InterruptId() const;
  void ReceiveFromLine();
  void TransmitToLine();
  void UpdateModemStatus();
  void UpdateInterrupt();

  SerialLine& line_;
  bool fifo_enabled_;
  Registers r_;
  // Set whenever the holding register empties and cleared by reading the
  // THRE identification from IIR or by writing THR: the THRE interrupt is an
  // event, not a level, and drivers count on it firing once per empty
  // holding register (and once more when they enable it).
  bool thr_ipending_ = false;
  ModemInputs line_inputs_;
  bool irq_line_ = false;
  std::function<void(bool)> irq_listener_;
};

}  // namespace pc
