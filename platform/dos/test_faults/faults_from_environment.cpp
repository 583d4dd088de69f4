// The test seam of the programs: faults injected through the environment
// variable MORVANTI_TEST_FAULTS (syntax in dos.h). Linked only into the
// tests and the test builds' copies of the programs, never into the
// programs that are installed.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"

namespace dos::internal {
namespace {

// The match is exact and case-sensitive. An unknown name gives nullopt, which makes ParseFault
// reject the whole entry.
std::optional<FileOperation> OperationNamed(std::string_view name) {
  static constexpr std::pair<std::string_view, FileOperation> kNames[] = {
      {"open", FileOperation::kOpen},   {"create", FileOperation::kCreate},
      {"read", FileOperation::kRead},   {"write", FileOperation::kWrite},
      {"close", FileOperation::kClose}, {"erase", FileOperation::kErase},
  };
  for (const auto& [text, operation] : kNames) {
    if (text == name) return operation;
  }
  return std::nullopt;
}

// Digits only, so a sign or a blank is refused. The limit of nine digits keeps the value at
// 999999999 or less, which fits a 32-bit int, so the loop needs no overflow check.
std::optional<int> Number(std::string_view text) {
  if (text.empty() || text.size() > 9) return std::nullopt;
  int value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// The parts are views into `text`, whose characters must outlive them. Empty parts are kept:
// "a::b" gives "a", "" and "b", and an empty text gives one empty part.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

// One entry: operation:FILE:error[:skip=N][:times=N][:partial=N].
std::optional<Fault> ParseFault(std::string_view entry) {
  const auto fields = Split(entry, ':');
  if (fields.size() < 3) return std::nullopt;
  const auto operation = OperationNamed(fields[0]);
  const auto error = Number(fields[2]);
  if (!operation || !error) return std::nullopt;
  Fault fault;
  fault.operation = *operation;
  // An empty name matches any file, so "read:*:100" and "read::100" mean the same.
  fault.file_name = fields[1] == "*" ? "" : std::string(fields[1]);
  fault.error = *error;
  // Options may come in any order, and a repeated key keeps its last value. With
  // "write:A:101:skip=2", two matching writes pass and the third fails once, as `times` stays 1.
  for (std::size_t i = 3; i < fields.size(); ++i) {
    const auto equals = fields[i].find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const auto key = fields[i].substr(0, equals);
    const auto value = Number(fields[i].substr(equals + 1));
    if (!value) return std::nullopt;
    if (key == "skip") {
      fault.skip = *value;
    } else if (key == "times") {
      fault.times = *value;
    } else if (key == "partial") {
      fault.partial_bytes = static_cast<std::size_t>(*value);
    } else {
      return std::nullopt;
    }
  }
  return fault;
}

}  // namespace

void InjectFaultsFromEnvironment() {
  // Handled before the faults, because the function returns early when no faults are set.
  if (const char* rate = std::getenv("MORVANTI_TEST_CLOCK_RATE"); rate != nullptr) {
    if (const auto value = Number(rate); value && *value > 0) {
      SetClockRate(*value);
    } else {
      std::fprintf(stderr, "MORVANTI_TEST_CLOCK_RATE: cannot read \"%s\"\n", rate);
    }
  }
  const char* text = std::getenv("MORVANTI_TEST_FAULTS");
  if (text == nullptr) return;
  for (const std::string_view entry : Split(text, ',')) {
    // An empty variable or a stray comma is no error.
    if (entry.empty()) continue;
    if (const auto fault = ParseFault(entry)) {
      InjectFault(*fault);
    } else {
      // The entry is a view that may end at a comma, not at a null, so its length is passed along.
      // Later entries are still read.
      std::fprintf(stderr, "MORVANTI_TEST_FAULTS: cannot read \"%.*s\"\n",
                   static_cast<int>(entry.size()), entry.data());
    }
  }
}

}  // namespace dos::internal
