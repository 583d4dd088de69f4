// Inside the question_pack library: the line and number reading that its
// text forms share.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "text/text.h"

namespace question_pack::lines {

inline constexpr char kCtrlC = 3;
inline constexpr char kCtrlZ = 26;  // ends a DOS text file

inline bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
inline bool IsControl(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 32 || byte == 127;
}

inline std::string_view TrimLeft(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  return text;
}
inline std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && (IsBlank(text.back()) || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

inline std::string HexByte(unsigned char byte) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02X", byte);
  return buffer;
}

inline int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Calls `each(line_number, line)` for every line of a text file, lines ended
// by LF or CR LF, up to a Ctrl-Z as DOS has it. Returns the number of lines.
template <class Each>
int ForEachLine(std::string_view text, Each each) {
  if (const auto end = text.find(kCtrlZ); end != std::string_view::npos) text = text.substr(0, end);
  int number = 0;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end);
    each(++number, TrimRight(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return number;
}

// A decimal number at the start of `text` (at most 5 digits), or nothing.
inline std::optional<int> LeadingNumber(std::string_view& text) {
  const text::Digits digits = text::LeadingDigits(text, 99999);
  if (digits.count == 0 || digits.count > 5) return std::nullopt;
  text.remove_prefix(digits.count);
  return static_cast<int>(digits.value);
}

inline std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

}  // namespace question_pack::lines
