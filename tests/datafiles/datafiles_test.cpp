// Every record's bytes pinned against small hand-made fixtures: what a file
// written by the other program, or by an earlier version, looks like.
#include "datafiles/datafiles.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/support/support.h"

namespace datafiles {
template <std::size_t N>
void PrintTo(const PString<N>& text, std::ostream* out) {
  *out << '"' << text.View() << '"';
}
}  // namespace datafiles

namespace {

using namespace datafiles;
using Bytes = std::vector<std::uint8_t>;

// Puts a string field into a fixture: length byte, then the characters.
void Put(Bytes& bytes, std::size_t at, std::uint8_t length, std::string_view chars) {
  bytes[at] = length;
  for (std::size_t i = 0; i < chars.size(); ++i)
    bytes[at + 1 + i] = static_cast<std::uint8_t>(chars[i]);
}

template <class Record>
Record Decoded(const Bytes& bytes) {
  Record record;
  Decode(std::span<const std::uint8_t, kRecordSize<Record>>(bytes.data(), kRecordSize<Record>),
         record);
  return record;
}

template <class Record>
Bytes Encoded(const Record& record) {
  Bytes bytes(kRecordSize<Record>, 0xCC);
  Encode(record, std::span<std::uint8_t, kRecordSize<Record>>(bytes.data(), kRecordSize<Record>));
  return bytes;
}

TEST(DataFilesTest, RecordSizes) {
  EXPECT_EQ(kRecordSize<UserRecord>, 1286u);
  EXPECT_EQ(kRecordSize<ChoiceQuestion>, 1533u);
  EXPECT_EQ(kRecordSize<ShortQuestion>, 71u);
  EXPECT_EQ(kRecordSize<InfoPrompt>, 17u);
  EXPECT_EQ(kRecordSize<MatchEntry>, 34u);
}

// A user record as written by another writer: junk behind the lengths, a
// length byte above its field's capacity, negative and large numbers.
TEST(DataFilesTest, UserRecordFields) {
  Bytes fixture(1286, 0xEE);
  Put(fixture, 0, 5, "Alice");
  fixture[31] = 1;
  const std::string answers = std::string(60, 'C') + std::string(20, 'Y') + std::string(20, '3');
  Put(fixture, 32, 100, answers);
  fixture[133] = 0xFE;  // Reserved = -2
  fixture[134] = 0xFF;
  fixture[135] = 0x34;  // UserNumber = 0x1234
  fixture[136] = 0x12;
  Put(fixture, 137, 200, "12/31/99");  // above the capacity of 8
  for (int i = 0; i < 20; ++i) Put(fixture, 146 + 57 * i, 0, "");
  Put(fixture, 146, 6, "Line 0");
  Put(fixture, 146 + 57 * 19, 56, std::string(56, 'z'));

  const auto user = Decoded<UserRecord>(fixture);
  EXPECT_EQ(user.Name, "Alice");
  EXPECT_EQ(user.Male, 1);
  EXPECT_EQ(user.Answers, answers);
  EXPECT_EQ(user.Reserved, -2);
  EXPECT_EQ(user.UserNumber, 0x1234);
  EXPECT_EQ(user.LastOn, "12/31/99");
  EXPECT_EQ(user.Info[0], "Line 0");
  EXPECT_TRUE(user.Info[1].Empty());
  EXPECT_EQ(user.Info[19], std::string(56, 'z'));

  // Written back: the same fields, zeros behind every length.
  Bytes expected(1286, 0);
  Put(expected, 0, 5, "Alice");
  expected[31] = 1;
  Put(expected, 32, 100, answers);
  expected[133] = 0xFE;
  expected[134] = 0xFF;
  expected[135] = 0x34;
  expected[136] = 0x12;
  Put(expected, 137, 8, "12/31/99");
  Put(expected, 146, 6, "Line 0");
  Put(expected, 146 + 57 * 19, 56, std::string(56, 'z'));
  EXPECT_EQ(Encoded(user), expected);
}

TEST(DataFilesTest, ChoiceQuestionFields) {
  Bytes fixture(1533, 0);
  Put(fixture, 0, 9, "Question?");
  Put(fixture, 73 * 1, 1, "A");
  Put(fixture, 73 * 3, 1, "C");
  Put(fixture, 73 * 20, 72, std::string(72, 'T'));
  fixture[73 * 2 + 1] = 'x';  // behind B's zero length: not a choice
  const auto question = Decoded<ChoiceQuestion>(fixture);
  EXPECT_EQ(question.Question, "Question?");
  EXPECT_EQ(question.Choices[0], "A");
  EXPECT_TRUE(question.Choices[1].Empty());
  EXPECT_EQ(question.Choices[2], "C");
  EXPECT_EQ(question.Choices[19], std::string(72, 'T'));
  fixture[73 * 2 + 1] = 0;
  EXPECT_EQ(Encoded(question), fixture);
}

TEST(DataFilesTest, ShortRecordsAndLengthsAboveCapacity) {
  Bytes key(71, 0);
  Put(key, 0, 255, std::string(70, 'k'));
  EXPECT_EQ(Decoded<ShortQuestion>(key).Text, std::string(70, 'k'));
  Bytes prompt(17, 0);
  Put(prompt, 0, 17, std::string(16, 'p'));  // one above
  EXPECT_EQ(Decoded<InfoPrompt>(prompt).Label, std::string(16, 'p'));
  Put(prompt, 0, 3, "Age");
  prompt[4] = '!';  // behind the length
  EXPECT_EQ(Decoded<InfoPrompt>(prompt).Label, "Age");
  EXPECT_EQ(Encoded(ShortQuestion{"Smoke?"})[0], 6);
  EXPECT_EQ(Encoded(ShortQuestion{"Smoke?"}), [] {
    Bytes b(71, 0);
    Put(b, 0, 6, "Smoke?");
    return b;
  }());
}

TEST(DataFilesTest, MatchEntryFields) {
  const struct {
    std::int16_t percent;
    std::uint8_t low, high;
  } cases[] = {{0, 0, 0}, {100, 0x64, 0}, {-1, 0xFF, 0xFF}, {-32768, 0, 0x80}, {300, 0x2C, 1}};
  for (const auto& c : cases) {
    Bytes fixture(34, 0);
    Put(fixture, 0, 3, "Bob");
    fixture[31] = c.low;
    fixture[32] = c.high;
    fixture[33] = 1;
    const auto entry = Decoded<MatchEntry>(fixture);
    EXPECT_EQ(entry.Name, "Bob");
    EXPECT_EQ(entry.Percent, c.percent);
    EXPECT_EQ(entry.Male, 1);
    EXPECT_EQ(Encoded(entry), fixture) << c.percent;
  }
}

// Text cut to the capacity when assigned; an oversized length set by hand
// is never written out as such.
TEST(DataFilesTest, StringsNeverExceedTheirCapacity) {
  PString<8> date(std::string_view("2024-01-31"));
  EXPECT_EQ(date, "2024-01-");
  UserRecord user;
  user.Name.length = 250;
  const Bytes bytes = Encoded(user);
  EXPECT_EQ(bytes[0], 30);
  EXPECT_EQ(Decoded<UserRecord>(bytes).Name.View().size(), 30u);
}

TEST(DataFilesTest, RecordsThroughARecordFile) {
  test_support::TempDir dir;
  const std::string path = (dir / std::string(kUserFileName)).string();
  dos::RecordFile file;
  file.Create(path, kUserRecordSize);
  UserRecord first;
  first.Name = "First";
  UserRecord second;
  second.Name = "Second";
  second.UserNumber = -5;
  second.Info[7] = "seven";
  WriteRecord(file, first);
  WriteRecord(file, second);
  EXPECT_EQ(file.Size(), 2);
  UserRecord back;
  file.Seek(1);
  ReadRecord(file, back);
  EXPECT_EQ(back.Name, "Second");
  EXPECT_EQ(back.UserNumber, -5);
  EXPECT_EQ(back.Info[7], "seven");
  file.Close();
  EXPECT_EQ(test_support::ReadFile(path).size(), 2 * kUserRecordSize);
}

}  // namespace
