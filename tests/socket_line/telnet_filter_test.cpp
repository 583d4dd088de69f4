// The telnet filter over bytes: the protocol alone, the same on every host.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>

#include "platform/socket_line/socket_line.h"

namespace {

using socket_line::TelnetFilter;

const std::string kWillEchoAndSga = "\xff\xfb\x01\xff\xfb\x03";

std::string Keys(TelnetFilter& filter) {
  std::string keys(filter.keys().begin(), filter.keys().end());
  filter.keys().clear();
  return keys;
}

void FromClient(TelnetFilter& filter, const std::string& bytes) {
  filter.FromClient(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The BBS has negotiated with the client before the door starts: the door
// opens nothing, and agrees to echo and suppress go-ahead when asked.
TEST(TelnetFilter, OpensNoNegotiationAndAgreesToEchoWhenAsked) {
  TelnetFilter filter;
  EXPECT_EQ(filter.ToClient(), "");
  FromClient(filter, "\xff\xfd\x01\xff\xfd\x03");  // DO ECHO, DO SUPPRESS-GO-AHEAD
  EXPECT_EQ(filter.ToClient(), kWillEchoAndSga);
  EXPECT_EQ(Keys(filter), "");
}

TEST(TelnetFilter, KeysComeThroughWithoutTheProtocol) {
  struct Case {
    const char* what;
    std::string in;
    std::string keys;
  };
  const Case cases[] = {
      {"plain keys", "q1 ~", "q1 ~"},
      // The terminal takes either line end as one Enter.
      {"CR NUL as it came", std::string("a\r\0b", 4), std::string("a\r\0b", 4)},
      {"CR LF as it came", "a\r\nb", "a\r\nb"},
      {"a lone CR and a lone LF stay", "\r\rx\n", "\r\rx\n"},
      {"a doubled 0xFF is one", "\xff\xff", "\xff"},
      {"commands",
       "\xff\xf1"
       "a\xff\xf6\xff\xf3"
       "b",
       "ab"},  // NOP, AYT, BREAK
      {"negotiation", "\xff\xfd\x01\xff\xfb\x1f\xff\xfd\x18z", "z"},
      {"window size", std::string("\xff\xfa\x1f\x00\x50\x00\x19\xff\xf0k", 10), "k"},
      {"terminal type",
       std::string("\xff\xfa\x18\x00"
                   "ANSI\xff\xf0",
                   10),
       ""},
      // However long, up to IAC SE.
      {"an overlong sub-negotiation",
       "\xff\xfa\x18" + std::string(16400, 'x') + "I\xff\xff\xff\xf0k", "k"},
      {"a stray command inside a sub-negotiation",
       "\xff\xfa\x18x\xff"
       "AI\xff\xf0k",
       "k"},
      {"negotiation inside a sub-negotiation", "\xff\xfa\x18\xff\xfb\xff\xf0k", "k"},
      {"IAC as a sub-negotiation's option", "\xff\xfa\xff\xf0x\xff\xf0k", "k"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetFilter filter;
    FromClient(filter, c.in);
    EXPECT_EQ(Keys(filter), c.keys);
    // The same bytes one at a time: nothing depends on where a read ends.
    TelnetFilter bytewise;
    for (const char byte : c.in) FromClient(bytewise, std::string(1, byte));
    EXPECT_EQ(Keys(bytewise), c.keys);
  }
}

TEST(TelnetFilter, RefusesTheClientsOwnOptions) {
  TelnetFilter filter;
  // The client offers window size and terminal type.
  FromClient(filter, "\xff\xfb\x1f\xff\xfb\x18");
  EXPECT_EQ(filter.ToClient(), "\xff\xfe\x1f\xff\xfe\x18");  // DONT NAWS, DONT TTYPE
  filter.ToClient().clear();
  // Asked for an option it does not do, the door says so.
  FromClient(filter, "\xff\xfd\x22");  // DO LINEMODE
  EXPECT_EQ(filter.ToClient(), "\xff\xfc\x22");
  EXPECT_EQ(Keys(filter), "");
}

// RFC 1143: a request for what is in force already is not answered, a
// withdrawal is, and a refusal is repeated as often as the request.
TEST(TelnetFilter, AnswersEachChangeOnceAndNeverLoops) {
  struct Case {
    const char* what;
    std::string in;
    std::string answers;
  };
  const Case cases[] = {
      {"DO ECHO twice", "\xff\xfd\x01\xff\xfd\x01", "\xff\xfb\x01"},
      {"DO then DONT ECHO, twice each", "\xff\xfd\x01\xff\xfd\x01\xff\xfe\x01\xff\xfe\x01",
       "\xff\xfb\x01\xff\xfc\x01"},
      {"WILL SGA twice, WONT SGA twice", "\xff\xfb\x03\xff\xfb\x03\xff\xfc\x03\xff\xfc\x03",
       "\xff\xfd\x03\xff\xfe\x03"},
      {"DONT and WONT of what is off", "\xff\xfe\x01\xff\xfc\x18", ""},
      {"WILL ECHO refused each time", "\xff\xfb\x01\xff\xfb\x01", "\xff\xfe\x01\xff\xfe\x01"},
      {"BINARY both ways", std::string("\xff\xfd\x00\xff\xfb\x00", 6),
       std::string("\xff\xfb\x00\xff\xfd\x00", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TelnetFilter filter;
    FromClient(filter, c.in);
    EXPECT_EQ(filter.ToClient(), c.answers);
    EXPECT_EQ(Keys(filter), "");
  }
}

// A client that says it compresses what follows is not read any further.
TEST(TelnetFilter, AClientCompressingItsInputIsGivenUp) {
  TelnetFilter filter;
  FromClient(filter, "a\xff\xfa\x56");
  EXPECT_FALSE(filter.Failed());
  FromClient(filter, "\xff\xf0xyz\xff\xfd\x01");
  EXPECT_TRUE(filter.Failed());
  EXPECT_EQ(Keys(filter), "a");
  EXPECT_EQ(filter.ToClient(), "");
}

TEST(TelnetFilter, DoublesIacInTheDoorsOutput) {
  TelnetFilter filter;
  filter.FromDoor(
      "a\xff"
      "b\r\n\xff\xff");
  EXPECT_EQ(filter.ToClient(),
            "a\xff\xff"
            "b\r\n\xff\xff\xff\xff");
}

}  // namespace
