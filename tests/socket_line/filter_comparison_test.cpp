// The door's telnet filter beside the one it replaced, libtelnet with the
// door's option table: the same client bytes, cut into reads anywhere, give
// the same keys and the same answers, on every stream that libtelnet reads
// soundly.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "platform/socket_line/socket_line.h"
#include "tests/support/telnet_reference/telnet_reference.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes FromText(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

struct Outcome {
  std::string keys;
  std::string to_client;
};

// The door's filter, the stream in two reads cut at `cut`.
Outcome Ours(const Bytes& stream, std::size_t cut) {
  socket_line::TelnetFilter filter;
  const std::span<const std::uint8_t> all(stream);
  filter.FromClient(all.first(cut));
  filter.FromClient(all.subspan(cut));
  return {std::string(filter.keys().begin(), filter.keys().end()), filter.ToClient()};
}

Outcome Libtelnets(const Bytes& stream) {
  telnet_reference::LibtelnetFilter filter;
  filter.FromClient(stream);
  return {filter.keys(), filter.ToClient()};
}

std::string Hex(const Bytes& stream) {
  std::string hex;
  for (const std::uint8_t byte : stream) {
    hex += "0123456789abcdef"[byte >> 4];
    hex += "0123456789abcdef"[byte & 15];
    hex += ' ';
  }
  return hex;
}

void ExpectSameAsLibtelnet(const Bytes& stream, std::size_t cut) {
  SCOPED_TRACE(Hex(stream));
  ASSERT_TRUE(telnet_reference::FormerFilterReadsSoundly(stream));
  const Outcome theirs = Libtelnets(stream);
  const Outcome ours = Ours(stream, cut);
  EXPECT_EQ(ours.keys, theirs.keys);
  EXPECT_EQ(ours.to_client, theirs.to_client);
}

// What real clients open with and type, and the corners of the protocol.
TEST(FilterComparison, Fixtures) {
  const std::string iac = "\xff";
  std::vector<std::string> fixtures = {
      // Debian's telnet, as it answered a server offering echo and SGA and
      // then sent a line typed in its terminal.
      std::string("\xff\xfd\x01\xff\xfd\x03hello\r\0", 13),
      // Window size and terminal type offered and sent.
      std::string("\xff\xfb\x1f\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0\xff\xfb\x18", 15) +
          std::string("\xff\xfa\x18\x00"
                      "ANSI\xff\xf0",
                      10),
      // Every request twice, then withdrawn twice: no answer repeats a state.
      std::string("\xff\xfd\x01\xff\xfd\x01\xff\xfb\x03\xff\xfb\x03\xff\xfe\x01\xff\xfe\x01"
                  "\xff\xfc\x03\xff\xfc\x03\xff\xfd\x00\xff\xfb\x00",
                  30),
      // Refused options asked for again and again.
      "\xff\xfd\x22\xff\xfd\x22\xff\xfb\x01\xff\xfb\x01\xff\xfb\x18\xff\xfe\x18",
      // Line ends, NUL, 0xFF, commands between CR and LF.
      std::string("a\r\0b\r\nc\r\r\n\n\0\xff\xff\r\xff\xf1\n\xff\xff\n", 21),
      // Sub-negotiations with 0xFF in them, of an odd option byte, and of
      // exactly libtelnet's 16 kB.
      "\xff\xfa\x18x\xff\xffy\xff\xf0k\xff\xfa\xf0\xf0z\xff\xf0q",
      iac + "\xfa\x18" + std::string(16 * 1024, 'x') + iac + "\xf0" + "k",
  };
  std::vector<std::string> corpus;
  for (const auto& file : std::filesystem::directory_iterator(MORVANTI_TELNET_CORPUS)) {
    std::ifstream in(file.path(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    corpus.push_back(bytes.substr(1));  // the first byte is the fuzzer's cut
  }
  ASSERT_FALSE(corpus.empty());
  fixtures.insert(fixtures.end(), corpus.begin(), corpus.end());
  for (const std::string& fixture : fixtures) {
    const Bytes stream = FromText(fixture);
    for (std::size_t cut = 0; cut <= std::min<std::size_t>(stream.size(), 64); ++cut) {
      SCOPED_TRACE(testing::Message()
                   << "fixture " << &fixture - fixtures.data() << " cut " << cut);
      ExpectSameAsLibtelnet(stream, cut);
    }
  }
}

// A stream of telnet's pieces, well formed: keys and line ends, escaped
// 0xFF, commands, negotiation of the options the door knows and of others,
// and sub-negotiations with 0xFF in them.
Bytes RandomStream(std::mt19937& random) {
  const auto pick = [&](std::uint32_t n) { return static_cast<std::uint8_t>(random() % n); };
  constexpr std::array<std::uint8_t, 8> kOptions = {0, 1, 3, 5, 24, 31, 34, 200};
  Bytes stream;
  const int pieces = 1 + pick(40);
  for (int i = 0; i < pieces; ++i) {
    switch (pick(7)) {
      case 0:
        stream.push_back(static_cast<std::uint8_t>(' ' + pick(95)));
        break;
      case 1: {
        constexpr std::array<std::uint8_t, 3> kEnds = {'\r', '\n', 0};
        stream.push_back(kEnds[pick(3)]);
        break;
      }
      case 2:
        stream.insert(stream.end(), {0xff, 0xff});
        break;
      case 3:
        stream.insert(stream.end(), {0xff, static_cast<std::uint8_t>(240 + pick(10))});
        break;
      case 4:
      case 5:
        stream.insert(stream.end(), {0xff, static_cast<std::uint8_t>(251 + pick(4)),
                                     kOptions[pick(kOptions.size())]});
        break;
      default: {
        stream.insert(stream.end(), {0xff, 0xfa, kOptions[pick(kOptions.size())]});
        const int size = pick(12);
        for (int j = 0; j < size; ++j) {
          const std::uint8_t byte = pick(4) == 0 ? 0xff : pick(256);
          stream.push_back(byte);
          if (byte == 0xff) stream.push_back(0xff);
        }
        stream.insert(stream.end(), {0xff, 0xf0});
        break;
      }
    }
  }
  return stream;
}

TEST(FilterComparison, RandomWellFormedStreams) {
  std::mt19937 random(24);
  for (int i = 0; i < 3000; ++i) {
    const Bytes stream = RandomStream(random);
    SCOPED_TRACE(testing::Message() << "stream " << i);
    ExpectSameAsLibtelnet(stream, random() % (stream.size() + 1));
    if (HasFailure()) return;
  }
}

// Bytes drawn mostly from telnet's commands and the door's options, kept
// where libtelnet reads them soundly: the malformed corners that a grammar
// would not write.
TEST(FilterComparison, RandomDenseStreams) {
  constexpr std::array<std::uint8_t, 14> kAlphabet = {0xff, 0xff, 0xff, 0xfa, 0xf0, 0xfb, 0xfc,
                                                      0xfd, 0xfe, 0,    1,    3,    '\r', 'a'};
  std::mt19937 random(1143);
  int compared = 0;
  for (int i = 0; i < 20000; ++i) {
    Bytes stream(1 + random() % 24);
    for (std::uint8_t& byte : stream) byte = kAlphabet[random() % kAlphabet.size()];
    if (!telnet_reference::FormerFilterReadsSoundly(stream)) continue;
    ++compared;
    SCOPED_TRACE(testing::Message() << "stream " << i);
    ExpectSameAsLibtelnet(stream, random() % (stream.size() + 1));
    if (HasFailure()) return;
  }
  EXPECT_GT(compared, 5000);
}

}  // namespace
