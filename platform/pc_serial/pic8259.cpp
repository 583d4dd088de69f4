#include "platform/pc_serial/pic8259.h"

namespace pc {
namespace {

constexpr std::uint8_t kInitialization = 0x10;  // ICW1
constexpr std::uint8_t kOcw3 = 0x08;
constexpr std::uint8_t kOcw3ReadRegister = 0x02;
constexpr std::uint8_t kNonSpecificEoi = 0x20;
constexpr std::uint8_t kSpecificEoi = 0x60;

}  // namespace

std::uint8_t Pic8259::Read(std::uint16_t port) const {
  if (port == kMaskPort) return mask_;
  return read_in_service_ ? in_service_ : requests_;
}

void Pic8259::Write(std::uint16_t port, std::uint8_t value) {
  if (port == kMaskPort) {
    mask_ = value;
    return;
  }
  if (value & kInitialization) return;  // the BIOS has programmed it; keep that
  if ((value & 0x18) == kOcw3) {
    if (value & kOcw3ReadRegister) read_in_service_ = (value & 0x01) != 0;
    return;
  }
  if ((value & 0xE0) == kNonSpecificEoi) {
    EndOfInterrupt();
  } else if ((value & 0xE0) == kSpecificEoi) {
    in_service_ &= static_cast<std::uint8_t>(~(1u << (value & 7)));
  }
}

void Pic8259::SetLine(int irq, bool high) {
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  if (high && !(lines_ & bit)) requests_ |= bit;
  // A request whose line falls before it is acknowledged is withdrawn.
  if (!high) requests_ &= static_cast<std::uint8_t>(~bit);
  lines_ = high ? (lines_ | bit) : (lines_ & ~bit);
}

int Pic8259::Request() const {
  for (int irq = 0; irq < 8; ++irq) {
    const auto bit = static_cast<std::uint8_t>(1u << irq);
    if (in_service_ & bit) return -1;
    if ((requests_ & bit) && !(mask_ & bit)) return irq;
  }
  return -1;
}

std::uint8_t Pic8259::Acknowledge(int irq) {
  const auto bit = static_cast<std::uint8_t>(1u << irq);
  requests_ &= static_cast<std::uint8_t>(~bit);
  in_service_ |= bit;
  return static_cast<std::uint8_t>(kVectorBase + irq);
}

void Pic8259::EndOfInterrupt() {
  // Non-specific: the highest-priority level in service is done.
  for (int irq = 0; irq < 8; ++irq) {
    const auto bit = static_cast<std::uint8_t>(1u << irq);
    if (in_service_ & bit) {
      in_service_ &= static_cast<std::uint8_t>(~bit);
      return;
    }
  }
}

}  // namespace pc
