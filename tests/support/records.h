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

// The whole records of a user file's bytes; a partial tail is left out.
std::vector<datafiles::UserRecord> DecodeUsers(std::string_view bytes);

}  // namespace test_support
