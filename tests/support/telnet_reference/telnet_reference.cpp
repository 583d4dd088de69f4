// libtelnet with the door's option table and its framing beside it: the
// filter the door used before it had its own.
#include "tests/support/telnet_reference/telnet_reference.h"

#include <libtelnet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace telnet_reference {
namespace {

constexpr std::array<telnet_telopt_t, 4> kOptions = {{
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
}};

}  // namespace

void LibtelnetFilter::Free::operator()(telnet_t* telnet) const {
  telnet_free(telnet);
}

LibtelnetFilter::LibtelnetFilter()
    : telnet_(telnet_init(kOptions.data(), &LibtelnetFilter::OnEvent, 0, this)) {}

LibtelnetFilter::~LibtelnetFilter() = default;

void LibtelnetFilter::FromClient(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    FollowFraming(byte);
    telnet_recv(telnet_.get(), reinterpret_cast<const char*>(&byte), 1);
  }
}

void LibtelnetFilter::FollowFraming(std::uint8_t byte) {
  switch (framing_) {
    case Framing::kData:
      if (byte == TELNET_IAC) framing_ = Framing::kCommand;
      break;
    case Framing::kCommand:
      if (byte == TELNET_SB) {
        framing_ = Framing::kSub;
      } else if (byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO ||
                 byte == TELNET_DONT) {
        framing_ = Framing::kOption;
      } else {
        framing_ = Framing::kData;
      }
      break;
    case Framing::kOption:
      framing_ = Framing::kData;
      break;
    case Framing::kSub:
      if (byte == TELNET_IAC) framing_ = Framing::kSubCommand;
      break;
    case Framing::kSubCommand:
      framing_ = byte == TELNET_SE ? Framing::kData : Framing::kSub;
      break;
  }
}

void LibtelnetFilter::FromDoor(const std::string& bytes) {
  telnet_send(telnet_.get(), bytes.data(), bytes.size());
}

void LibtelnetFilter::OnEvent(telnet_t* /*telnet*/, telnet_event_t* event, void* self) {
  auto* filter = static_cast<LibtelnetFilter*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      if (filter->framing_ != Framing::kSub && filter->framing_ != Framing::kSubCommand &&
          !filter->failed_) {
        filter->OnData(event->data.buffer, event->data.size);
      }
      break;
    case TELNET_EV_SEND:
      filter->to_client_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_ERROR:
      filter->failed_ = true;
      break;
    default:
      break;
  }
}

void LibtelnetFilter::OnData(const char* bytes, std::size_t size) {
  keys_.append(bytes, size);
}

bool FormerFilterReadsSoundly(std::span<const std::uint8_t> stream) {
  constexpr std::size_t kBuffer = 16 * 1024;
  enum { kData, kCommand, kOption, kSubOption, kSub, kSubIac } state = kData;
  std::size_t held = 0;
  for (const std::uint8_t byte : stream) {
    switch (state) {
      case kData:
        if (byte == TELNET_IAC) state = kCommand;
        break;
      case kCommand:
        state = byte == TELNET_SB                              ? kSubOption
                : (byte >= TELNET_WILL && byte <= TELNET_DONT) ? kOption
                                                               : kData;
        break;
      case kOption:
        state = kData;
        break;
      case kSubOption:
        if (byte == TELNET_TELOPT_COMPRESS2 || byte == TELNET_IAC) return false;
        held = 0;
        state = kSub;
        break;
      case kSub:
        if (byte == TELNET_IAC) {
          state = kSubIac;
        } else if (++held > kBuffer) {
          return false;
        }
        break;
      case kSubIac:
        if (byte == TELNET_SE) {
          state = kData;
        } else if (byte == TELNET_IAC && ++held <= kBuffer) {
          state = kSub;
        } else {
          return false;
        }
        break;
    }
  }
  return true;
}

}  // namespace telnet_reference
