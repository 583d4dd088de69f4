// The shared byte-string rules: upper case, case-blind names and the numbers
// at the start of a text.
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

TEST(ParseNumber, TakesTheNumberAtTheStart) {
  const struct {
    const char* text;
    int value;
  } cases[] = {{"2", 2},           {"2x", 2},       {"  7", 7},       {"-3", -3},
               {"+4", 4},          {"x", 0},        {"", 0},          {"-", 0},
               {"1 2", 1},         {"0042", 42},    {"32767", 32767}, {"99999", 32767},
               {"-99999", -32768}, {"65537", 32767}};
  for (const auto& c : cases) EXPECT_EQ(text::ParseNumber(c.text), c.value) << "'" << c.text << "'";
}

TEST(LeadingDigits, StopsAtTheLimitAndSaysSo) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int64_t>::max();
  const struct {
    const char* text;
    std::int64_t limit;
    std::size_t count;
    std::int64_t value;
    bool saturated;
  } cases[] = {
      {"", 99999, 0, 0, false},
      {"-5", 99999, 0, 0, false},
      {"123abc", 99999, 3, 123, false},
      {"99999", 99999, 5, 99999, false},
      {"100000", 99999, 6, 99999, true},
      {"9223372036854775807", kMost, 19, kMost, false},
      {"9223372036854775808", kMost, 19, kMost, true},
      {"00000000000000000000001", kMost, 23, 1, false},
  };
  for (const auto& c : cases) {
    const text::Digits digits = text::LeadingDigits(c.text, c.limit);
    EXPECT_EQ(digits.count, c.count) << c.text;
    EXPECT_EQ(digits.value, c.value) << c.text;
    EXPECT_EQ(digits.saturated, c.saturated) << c.text;
  }
}

// Only a to z have a case: code page 437's letters are compared as bytes.
TEST(UpCase, OnlyTheAsciiLettersChange) {
  EXPECT_EQ(text::UpCased("abz AZ09{}`@\x81\xa4"), "ABZ AZ09{}`@\x81\xa4");
  EXPECT_TRUE(text::EqualsIgnoringCase("door32.sys", "DOOR32.SYS"));
  EXPECT_FALSE(text::EqualsIgnoringCase("\x81", "\x9a"));  // u and U with umlaut
  EXPECT_FALSE(text::EqualsIgnoringCase("door.sys", "door.sy"));
}

}  // namespace
