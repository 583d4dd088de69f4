// Any bytes as what a telnet client sends: the first byte says where the
// stream is cut into two reads. The keys and the answers do not depend on
// the cut; the answers are whole negotiation commands; a stream without IAC
// gives its own bytes as keys, line ends as they came; and on
// every stream that libtelnet reads soundly, the keys and the answers are
// the ones the door's former filter over libtelnet gave.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "platform/socket_line/socket_line.h"
#include "tests/support/telnet_reference/telnet_reference.h"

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
  Check(whole.keys == cut.keys, "the keys depend on where a read ends");
  Check(whole.to_client == cut.to_client, "the answers depend on where a read ends");
  if (telnet_reference::FormerFilterReadsSoundly(stream)) {
    telnet_reference::LibtelnetFilter former;
    former.FromClient(stream);
    Check(whole.keys == former.keys(), "the keys differ from libtelnet's");
    Check(whole.to_client == former.ToClient(), "the answers differ from libtelnet's");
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
