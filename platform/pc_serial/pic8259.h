// The master 8259 interrupt controller of the PC: eight request lines,
// the mask register (port 0x21), the in-service register and the end of
// interrupt command (port 0x20). Lines are level-sensitive here: a request
// stands while its line is high, which is what the UART drivers of the era
// rely on when they leave the handler only after IIR reads "none pending".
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
  // line that is high and unmasked, with nothing of higher or equal priority
  // in service.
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
  bool read_in_service_ = false;  // OCW3 selects IRR or ISR for port 0x20
};

}  // namespace pc
