// The master 8259 interrupt controller of the PC: eight request lines,
// the mask register (port 0x21), the in-service register and the end of
// interrupt command (port 0x20), edge-triggered as the PC's BIOS programs
// it: a rising edge on a line latches a request, which lasts while the line
// stays high and ends when the processor acknowledges it. A line that is
// still high after that asks nothing more until it has gone low and risen
// again, so a handler must leave its device with no source pending (the UART
// drivers of the era loop until IIR reads "none pending") or the line's
// interrupts stop for good.
//
// Not thread-safe by itself: the machine calls it under its bus lock.
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
 public:
  static constexpr std::uint16_t kCommandPort = 0x20;
  static constexpr std::uint16_t kMaskPort = 0x21;
  static constexpr std::uint8_t kVectorBase = 0x08;  // IRQ 0 is INT 08h

  std::uint8_t Read(std::uint16_t port) const;
  void Write(std::uint16_t port, std::uint8_t value);

  void SetLine(int irq, bool high);
  // The request the processor would take now, or -1: the highest-priority
  // request that is latched and unmasked, with nothing of higher or equal
  // priority in service.
  int Request() const;
  // The processor's acknowledge cycle: the request goes in service and the
  // controller gives its vector.
  std::uint8_t Acknowledge(int irq);

  std::uint8_t Mask() const { return mask_; }
  void SetMask(std::uint8_t mask) { mask_ = mask; }

 private:
  void EndOfInterrupt();

  std::uint8_t mask_ = 0xB8;  // as DOS leaves it: IRQ 3, 4, 5 and 7 masked
  std::uint8_t in_service_ = 0;
  std::uint8_t lines_ = 0;
  std::uint8_t requests_ = 0;     // IRR: rising edges not yet acknowledged
  bool read_in_service_ = false;  // OCW3 selects IRR or ISR for port 0x20
};

}  // namespace pc
