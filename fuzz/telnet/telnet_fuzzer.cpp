// Any bytes as what a telnet client sends: the first byte says where the
// stream is cut into two reads. The keys and the answers do not depend on
// the cut; the answers are whole negotiation commands; a stream without IAC
// gives its own bytes as keys, line ends as they came.
//
// Only a well-formed stream is held to the cut. Two kinds of broken stream
// are left out: an IAC inside a sub-negotiation followed by neither SE nor
// IAC (the filter drops the rest up to an IAC SE), and IAC SB COMPRESS2,
// which libtelnet takes as the start of a compressed stream; one that then
// fails to inflate is a fatal error, and the filter gives up on the client.
// No client sends either (COMPRESS2 compresses a server's output), and what
// is lost is only that client's own keys.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/socket_line/socket_line.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "telnet filter: %s\n", what);
  std::abort();
}

struct Result {
  std::string keys;
  std::string to_client;
};

Result Filter(std::span<const std::uint8_t> stream, std::size_t cut) {
  socket_line::TelnetFilter filter;
  filter.FromClient(stream.first(cut));
  filter.FromClient(stream.subspan(cut));
  return {std::string(filter.keys().begin(), filter.keys().end()), filter.ToClient()};
}

bool WellFormed(std::span<const std::uint8_t> stream) {
  constexpr std::uint8_t kIac = 0xff, kSb = 0xfa, kSe = 0xf0, kCompress2 = 86;
  enum { kData, kCommand, kOption, kSbOption, kSbData, kSbIac } state = kData;
  for (const std::uint8_t byte : stream) {
    switch (state) {
      case kData:
        if (byte == kIac) state = kCommand;
        break;
      case kCommand:
        state = byte == kSb ? kSbOption : (byte >= 251 && byte <= 254) ? kOption : kData;
        break;
      case kOption:
        state = kData;
        break;
      case kSbOption:
        if (byte == kCompress2) return false;
        state = kSbData;
        break;
      case kSbData:
        if (byte == kIac) state = kSbIac;
        break;
      case kSbIac:
        if (byte != kSe && byte != kIac) return false;
        state = byte == kSe ? kData : kSbData;
        break;
    }
  }
  return true;
}

bool WholeNegotiation(std::string_view answers) {
  if (answers.size() % 3 != 0) return false;
  for (std::size_t i = 0; i < answers.size(); i += 3) {
    const auto command = static_cast<std::uint8_t>(answers[i + 1]);
    if (static_cast<std::uint8_t>(answers[i]) != 0xff || command < 251 || command > 254) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::span<const std::uint8_t> stream(data + 1, size - 1);
  const Result whole = Filter(stream, 0);
  const Result cut = Filter(stream, data[0] % (stream.size() + 1));
  if (WellFormed(stream)) {
    Check(whole.keys == cut.keys, "the keys depend on where a read ends");
    Check(whole.to_client == cut.to_client, "the answers depend on where a read ends");
  }
  Check(whole.keys.size() <= stream.size(), "more keys than bytes");
  Check(WholeNegotiation(whole.to_client), "an answer is not a whole negotiation command");
  bool has_iac = false;
  for (const std::uint8_t byte : stream) has_iac = has_iac || byte == 0xff;
  if (!has_iac) {
    Check(whole.keys == std::string(stream.begin(), stream.end()),
          "plain bytes came through changed");
  }
  return 0;
}
