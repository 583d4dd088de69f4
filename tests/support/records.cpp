#include "tests/support/records.h"

#include <span>

namespace test_support {

std::string SampleAnswers(int seed) {
  std::string answers;
  for (int i = 0; i < 60; ++i) answers += static_cast<char>('A' + (i * 7 + seed) % 5);
  for (int i = 0; i < 20; ++i) answers += ((i + seed) % 3 == 0) ? 'Y' : 'N';
  for (int i = 0; i < 20; ++i) answers += static_cast<char>('1' + (i * 3 + seed) % 5);
  return answers;
}

datafiles::UserRecord MakeUser(std::string_view name, std::uint8_t male, std::string_view answers,
                               std::string_view last_on) {
  datafiles::UserRecord user;
  user.Name.Assign(name);
  user.Male = male;
  user.Answers.Assign(answers);
  user.UserNumber = 7;
  user.LastOn.Assign(last_on);
  return user;
}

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
