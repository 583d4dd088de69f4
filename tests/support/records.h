// Test support: data-file records as the bytes of their files.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"

namespace test_support {

template <class Record>
std::string Encoded(const Record& record) {
  std::array<std::uint8_t, datafiles::kRecordSize<Record>> bytes{};
  datafiles::Encode(record, bytes);
  return {bytes.begin(), bytes.end()};
}

template <class Record>
std::string EncodedAll(const std::vector<Record>& records) {
  std::string bytes;
  for (const Record& record : records) bytes += Encoded(record);
  return bytes;
}

// A complete, valid answer string that differs with the seed.
std::string SampleAnswers(int seed);
// A user record with the fields the door's tests care about.
datafiles::UserRecord MakeUser(std::string_view name, std::uint8_t male, std::string_view answers,
                               std::string_view last_on);

// The whole records of a user file's bytes; a partial tail is left out.
std::vector<datafiles::UserRecord> DecodeUsers(std::string_view bytes);

}  // namespace test_support
