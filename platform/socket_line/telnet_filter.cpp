// The telnet protocol between the door and its caller's client, over bytes:
// the same on every host.
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/socket_line/socket_line.h"

namespace socket_line {
namespace {

// Telnet's commands (RFC 854) and the options the door knows by name.
constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;
constexpr std::uint8_t kBinary = 0;
constexpr std::uint8_t kEcho = 1;
constexpr std::uint8_t kSuppressGoAhead = 3;
constexpr std::uint8_t kCompress2 = 86;

// What the door agrees to when the client asks. It echoes and suppresses
// go-ahead itself, and sends eight-bit bytes to a client that asks for them.
// Of the client's own options it takes suppressed go-ahead and eight-bit
// input and refuses the rest (echo, terminal type, window size, line mode):
// the door reads keys as they come and draws for 80 columns.
bool DoorAgreesToDo(std::uint8_t option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

bool DoorAgreesClientDoes(std::uint8_t option) {
  return option == kSuppressGoAhead || option == kBinary;
}

}  // namespace

void TelnetFilter::FromClient(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) Take(byte);
}

// One byte at a time through the framing, so that a read may end anywhere.
void TelnetFilter::Take(std::uint8_t byte) {
  if (failed_) return;
  switch (framing_) {
    case Framing::kData:
      if (byte == kIac) {
        framing_ = Framing::kCommand;
      } else {
        keys_.push_back(byte);
      }
      break;
    case Framing::kCommand:
      AfterIac(byte);
      break;
    case Framing::kOption:
      framing_ = Framing::kData;
      Negotiate(verb_, byte);
      break;
    case Framing::kSubOption:
      // The byte after IAC SB names the option, whatever its value.
      sub_option_ = byte;
      framing_ = Framing::kSub;
      break;
    case Framing::kSub:
      if (byte == kIac) framing_ = Framing::kSubCommand;
      break;
    case Framing::kSubCommand:
      // Only IAC SE ends it. IAC IAC is a 0xFF of its contents, and after
      // IAC and anything else the client's stream is out of step: the rest
      // up to IAC SE is still its sub-negotiation, never keys. Nothing of
      // it is kept, so it may be as long as it likes.
      framing_ = byte == kSe ? Framing::kData : Framing::kSub;
      if (byte == kSe && sub_option_ == kCompress2) failed_ = true;
      break;
  }
}

void TelnetFilter::AfterIac(std::uint8_t byte) {
  framing_ = Framing::kData;
  if (byte == kIac) {
    keys_.push_back(kIac);  // an escaped 0xFF
  } else if (byte == kSb) {
    framing_ = Framing::kSubOption;
  } else if (byte == kWill || byte == kWont || byte == kDo || byte == kDont) {
    verb_ = byte;
    framing_ = Framing::kOption;
  }
  // Any other command (NOP, AYT, BREAK, GA, ...) asks nothing of the door.
}

// RFC 1143 for a side that never asks first: an option is either on or off,
// a request for the state already in force is not answered (so two sides
// never loop), and a refusal changes nothing. WILL and WONT ask about the
// client's side, answered with DO or DONT; DO and DONT about the door's,
// answered with WILL or WONT. Turning an option off is never refused.
void TelnetFilter::Negotiate(std::uint8_t verb, std::uint8_t option) {
  const bool clients_side = verb == kWill || verb == kWont;
  const bool on = verb == kWill || verb == kDo;
  std::bitset<256>& in_force = clients_side ? client_does_ : door_does_;
  if (in_force[option] == on) return;
  const bool agreed = !on || (clients_side ? DoorAgreesClientDoes(option) : DoorAgreesToDo(option));
  if (agreed) in_force[option] = on;
  const bool yes = agreed && on;
  Answer(clients_side ? (yes ? kDo : kDont) : (yes ? kWill : kWont), option);
}

void TelnetFilter::Answer(std::uint8_t verb, std::uint8_t option) {
  to_client_.push_back(static_cast<char>(kIac));
  to_client_.push_back(static_cast<char>(verb));
  to_client_.push_back(static_cast<char>(option));
}

void TelnetFilter::FromDoor(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t iac = bytes.find(static_cast<char>(kIac));
    if (iac == std::string_view::npos) {
      to_client_.append(bytes);
      return;
    }
    to_client_.append(bytes.substr(0, iac + 1));
    to_client_.push_back(static_cast<char>(kIac));
    bytes.remove_prefix(iac + 1);
  }
}

}  // namespace socket_line
