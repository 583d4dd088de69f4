#include "tests/support/records.h"

#include <span>

namespace test_support {

std::vector<datafiles::UserRecord> DecodeUsers(std::string_view bytes) {
  std::vector<datafiles::UserRecord> users;
  for (std::size_t at = 0; at + datafiles::kUserRecordSize <= bytes.size();
       at += datafiles::kUserRecordSize) {
    const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    datafiles::Decode(std::span<const std::uint8_t, datafiles::kUserRecordSize>(
                          first, datafiles::kUserRecordSize),
                      users.emplace_back());
  }
  return users;
}

}  // namespace test_support
