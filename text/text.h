// The byte-string rules every program shares, each written once: upper case
// as DOS has it (the letters a to z only; code page 437 letters and every
// other byte stay as they are), a comparison blind to that case, and the
// decimal number at the start of a text.
//
// Inline: the door compares a name and reads numbers for every record of a
// scan.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// 'a' to 'z' as 'A' to 'Z'; every other byte as it is.
constexpr char UpCase(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

inline std::string UpCased(std::string_view text) {
  std::string upper(text);
  for (char& ch : upper) ch = UpCase(ch);
  return upper;
}

// The same bytes but for the case of the letters a to z.
constexpr bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return UpCase(x) == UpCase(y); });
}

// The run of decimal digits that `text` starts with: how many there are and
// their value, which stops at `limit` (saturated tells) rather than wrap.
struct Digits {
  std::size_t count = 0;
  std::int64_t value = 0;
  bool saturated = false;
};
constexpr Digits LeadingDigits(std::string_view text, std::int64_t limit) {
  Digits digits;
  for (; digits.count < text.size(); ++digits.count) {
    const char ch = text[digits.count];
    if (ch < '0' || ch > '9') break;
    const int digit = ch - '0';
    if (digits.value > (limit - digit) / 10) {
      digits.value = limit;
      digits.saturated = true;
    } else if (!digits.saturated) {
      digits.value = digits.value * 10 + digit;
    }
  }
  return digits;
}

// The decimal number at the start of a text (blanks and a sign before it);
// 0 when there is none. Beyond 16 bits it stops at -32768 or 32767, so that
// "65537" does not quietly name port 1.
constexpr std::int16_t ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::int64_t value = LeadingDigits(text.substr(i), 32768).value;
  return static_cast<std::int16_t>(negative ? -value : std::min<std::int64_t>(value, 32767));
}

}  // namespace text
