// Compatibility matching: the score, the two lists and the work file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "door/door.h"
#include "tests/door/door_fixture.h"

namespace door_test {
namespace {

using ::testing::ElementsAre;

// The last space answers the pause of the closing screen after Q. Without it the script would run
// dry there, which the first test rules out with RanDry.
constexpr std::string_view kMatchAndQuit = "F  Q ";  // F, both lists' pauses, Q

// The answers with the first `count` of positions 1-80 changed: 1% less each.
std::string Differ(std::string answers, int count) {
  // The count must stay within 80 and within the length of the string, since nothing here checks
  // either. Position 80 and up hold ratings, where a Y would not be a digit.
  for (int p = 0; p < count; ++p) {
    if (p < 60) {
      // Swapping between two fixed values makes the new answer differ whatever the old one was: a
      // D becomes A, and an A becomes B.
      answers[p] = answers[p] == 'A' ? 'B' : 'A';
    } else {
      answers[p] = answers[p] == 'Y' ? 'N' : 'Y';
    }
  }
  return answers;
}

// Agrees on 50 of 60 choices and 15 of 20 yes/no, ratings 10 apart in all.
std::string WorkedExample(const std::string& caller) {
  // In points, with 4 for a full match: 10 of 60 choices differ, which leaves 50 x 4 = 200. The
  // loops below leave 15 x 4 = 60 for yes/no, and 10 x 4 + 10 x 3 = 70 for the ratings. The sum of
  // 330 out of 400 is 82.5%, cut to 82.
  std::string other = Differ(caller, 10);
  for (int p = 60; p < 65; ++p) other[p] = other[p] == 'Y' ? 'N' : 'Y';
  // Each of these ratings moves by exactly one. A 5 goes down instead of up, so that the result
  // stays within 1 to 5.
  for (int p = 80; p < 90; ++p) other[p] = other[p] == '5' ? '4' : static_cast<char>(other[p] + 1);
  return other;
}

struct PercentCase {
  std::string name;
  std::string caller;
  std::string other;
  int percent;
};

// The expected values follow from 400 points for 100 answers. An equal answer at the first 80
// positions adds 4, and a pair of rating digits adds 4 less their distance. The total is divided
// by 4 and the fraction dropped. Digits 0 and 9 are 9 apart and so add -5 each: 320 - 100 = 220
// points, or 55%.
std::vector<PercentCase> PercentCases() {
  const std::string full = AnswerString(0);
  const std::string choices_a(80, 'A');
  const std::string choices_b(80, 'B');
  std::string three_five_a = choices_a + std::string(20, '1');
  std::string three_five_b = choices_b + std::string(20, '5');
  // The first 80 answers all differ, so only the ratings can score. Two pairs of 3 and 5 add 2
  // points each and the other 18 pairs none: 4 points, or 1%.
  three_five_a[80] = three_five_a[81] = '3';
  std::string one_off = full;
  one_off[80] = one_off[80] == '5' ? '4' : static_cast<char>(one_off[80] + 1);
  return {
      {"identical", full, full, 100},
      {"worked example: 330 points", full, WorkedExample(full), 82},
      {"399 points truncate", full, one_off, 99},
      {"ratings 3 and 5 add 2, 1 and 5 add none", three_five_a, three_five_b, 1},
      {"digits 0 and 9 take away", choices_a + std::string(20, '0'),
       choices_a + std::string(20, '9'), 55},
      {"equal non-digits at ratings add nothing", choices_a + std::string(20, '?'),
       choices_a + std::string(20, '?'), 80},
      {"a short string counts only where it reaches", full.substr(0, 2), full, 2},
      {"an empty string scores nothing", "", full, 0},
      {"NUL bytes past a short string's end add nothing", std::string(2, '\0'),
       std::string(100, '\0'), 2},
  };
}

TEST(CompatibilityPercentTest, Scores) {
  for (const PercentCase& c : PercentCases()) {
    EXPECT_EQ(door::CompatibilityPercent(c.caller, c.other), c.percent) << c.name;
    // The score must not depend on whose answers come first, even when one string is shorter than
    // the other.
    EXPECT_EQ(door::CompatibilityPercent(c.other, c.caller), c.percent) << c.name << ", reversed";
  }
}

class MatchingTest : public DoorTest {
 protected:
  std::string mine_ = AnswerString(0);
};

// The caller is the last JANE CALLER record, whose answers are mine_. Were the earlier one with
// other answers picked, the percentages below would change. ANNA and DINA tie at 90% and must keep
// their file order.
TEST_F(MatchingTest, ListsBySexHighestFirstInFileOrderWhenEqual) {
  WriteUsers({
      User("ANNA", 0, Differ(mine_, 10)),
      User("JANE CALLER", 0, AnswerString(5)),  // carries the caller's name: left out
      User("BOB", 1, Differ(mine_, 5)), User("CARA", 0, mine_), User("DINA", 0, Differ(mine_, 10)),
      User("EVE", 0, ""),  // has not answered
      User("DAN", 2, Differ(mine_, 20)), User("FAY", 0, WorkedExample(mine_)),
      User("JANE CALLER", 0, mine_),  // the caller
  });
  std::vector<datafiles::MatchEntry> work_file;
  bool encoded_as_every_record = true;  // zeros behind each name, as datafiles::Encode writes
  bool looked = false;
  // The work file is gone once the door has ended, so it has to be read during a pause. The action
  // runs at every pause, and without the flag the second list's pause would append all entries
  // again.
  scripted::OnPause([&] {
    if (looked) return;
    looked = true;
    const std::string bytes = test_support::ReadFile(Path(datafiles::kMatchFileName));
    for (std::size_t at = 0; at + datafiles::kMatchEntrySize <= bytes.size();
         at += datafiles::kMatchEntrySize) {
      const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
      const std::span<const std::uint8_t, datafiles::kMatchEntrySize> entry(
          first, datafiles::kMatchEntrySize);
      datafiles::Decode(entry, work_file.emplace_back());
      std::array<std::uint8_t, datafiles::kMatchEntrySize> again{};
      // Encoding the decoded entry again and comparing the bytes also covers those that decoding
      // does not show, such as leftovers behind a short name. One mismatch keeps the flag false
      // for the rest of the loop.
      datafiles::Encode(work_file.back(), again);
      encoded_as_every_record &= std::equal(again.begin(), again.end(), entry.begin());
    }
  });

  ASSERT_EQ(RunDoor(kMatchAndQuit).exit_code, 0);

  const auto pages = scripted::Pages();
  // (before any clear), menu, standby, female, male, menu, the end's two clears.
  ASSERT_EQ(pages.size(), 8U);
  EXPECT_THAT(pages[2], ElementsAre("Standby..."));
  EXPECT_THAT(pages[3], ElementsAre("Female Compatibility:", "", "CARA (100%)", "ANNA (90%)",
                                    "DINA (90%)", "FAY (82%)", "", "[PAUSE]"));
  EXPECT_THAT(pages[4],
              ElementsAre("Male Compatibility:", "", "BOB (95%)", "DAN (80%)", "", "[PAUSE]"));
  EXPECT_EQ(scripted::ColorOf("Standby...").fg, 5);
  EXPECT_EQ(scripted::ColorOf("Standby...").bg, 15);
  EXPECT_EQ(scripted::ColorOf("CARA").fg, 1);
  EXPECT_EQ(scripted::ColorOf(" (100%)").fg, 3);

  // While the lists are shown the work file holds the sorted entries.
  std::vector<std::string> names;
  std::vector<int> percents;
  for (const auto& entry : work_file) {
    names.push_back(entry.Name.Str());
    percents.push_back(entry.Percent);
  }
  // The file holds both sexes in one order by percentage, so BOB at 95% stands between CARA and
  // ANNA. Each list on the screen shows its own part of that order.
  EXPECT_THAT(names, ElementsAre("CARA", "BOB", "ANNA", "DINA", "FAY", "DAN"));
  EXPECT_THAT(percents, ElementsAre(100, 95, 90, 90, 82, 80));
  // DAN's value of 2 is stored unchanged, and he appears in the male list: there 2 counts like 1.
  EXPECT_EQ(work_file[5].Male, 2);
  EXPECT_TRUE(encoded_as_every_record);
  EXPECT_FALSE(Exists(datafiles::kMatchFileName));
  EXPECT_FALSE(scripted::RanDry());
}

// EVE has no answers and the caller is never matched with herself, so nobody is left to list. Both
// lists still show their heading and pause, which is why the same keys work.
TEST_F(MatchingTest, WithNobodyElseBothListsAreEmpty) {
  WriteUsers({User("EVE", 0, ""), User("JANE CALLER", 0, mine_)});
  ASSERT_EQ(RunDoor(kMatchAndQuit).exit_code, 0);
  const auto pages = scripted::Pages();
  ASSERT_EQ(pages.size(), 8U);
  EXPECT_THAT(pages[3], ElementsAre("Female Compatibility:", "", "", "[PAUSE]"));
  EXPECT_THAT(pages[4], ElementsAre("Male Compatibility:", "", "", "[PAUSE]"));
  EXPECT_FALSE(Exists(datafiles::kMatchFileName));
}

// The old content must not survive in front of or behind the new entries: the male list shows BOB
// alone. The caller is male here too and is still left out.
TEST_F(MatchingTest, ALeftOverWorkFileIsReplacedAndRemoved) {
  test_support::WriteFile(Path(datafiles::kMatchFileName), std::string(340, 'x'));
  WriteUsers({User("JANE CALLER", 1, mine_), User("BOB", 1, mine_)});
  ASSERT_EQ(RunDoor(kMatchAndQuit).exit_code, 0);
  EXPECT_THAT(scripted::Pages()[4],
              ElementsAre("Male Compatibility:", "", "BOB (100%)", "", "[PAUSE]"));
  EXPECT_FALSE(Exists(datafiles::kMatchFileName));
}

// More entries than one write of the work file holds, and thousands of one
// percentage: the file and the lists keep the order of a stable sort.
TEST_F(MatchingTest, ManyUsersKeepTheStableOrderAcrossWrites) {
  std::vector<datafiles::UserRecord> users;
  std::vector<std::pair<int, std::string>> expected;  // (percent, name) in file order
  for (int i = 0; i < 10'000; ++i) {
    // Even numbers score 100%, which gives 5,000 ties. Odd ones lose i % 50 percent: U7 gets 93%
    // and U49 gets 51%, and U57 ties with U7 again.
    const int differ = i % 2 == 0 ? 0 : i % 50;
    users.push_back(User("U" + std::to_string(i), static_cast<std::uint8_t>(i % 3 == 0),
                         Differ(mine_, differ)));
    expected.emplace_back(100 - differ, users.back().Name.Str());
  }
  users.push_back(User("JANE CALLER", 0, mine_));
  WriteUsers(users);
  // The comparison looks at the percentage alone. Comparing whole pairs would order ties by name
  // and put U10 before U2, which is not the file order.
  std::stable_sort(expected.begin(), expected.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::pair<int, std::string>> work_file;
  std::size_t not_as_encoded = 0;  // entries whose bytes are not those Encode writes
  scripted::OnPause([&] {
    if (!work_file.empty()) return;
    const std::string bytes = test_support::ReadFile(Path(datafiles::kMatchFileName));
    for (std::size_t at = 0; at + datafiles::kMatchEntrySize <= bytes.size();
         at += datafiles::kMatchEntrySize) {
      const std::span<const std::uint8_t, datafiles::kMatchEntrySize> stored(
          reinterpret_cast<const std::uint8_t*>(bytes.data() + at), datafiles::kMatchEntrySize);
      datafiles::MatchEntry entry;
      datafiles::Decode(stored, entry);
      std::array<std::uint8_t, datafiles::kMatchEntrySize> encoded{};
      datafiles::Encode(entry, encoded);
      if (!std::ranges::equal(stored, encoded)) ++not_as_encoded;
      work_file.emplace_back(entry.Percent, entry.Name.Str());
    }
  });

  ASSERT_EQ(RunDoor(kMatchAndQuit).exit_code, 0);

  // Comparing inside EXPECT_TRUE keeps a failure message down to the entry count instead of
  // printing the containers.
  EXPECT_TRUE(work_file == expected) << work_file.size() << " entries";
  EXPECT_EQ(not_as_encoded, 0U);
  std::vector<std::string> female = {"Female Compatibility:", ""};
  std::vector<std::string> male = {"Male Compatibility:", ""};
  for (const auto& [percent, name] : expected) {
    // The sex is worked out again from the number in the name, by the rule used when the users
    // were made: U12 gives 12, a multiple of 3, so male.
    const bool is_male = std::stoi(name.substr(1)) % 3 == 0;
    (is_male ? male : female).push_back(name + " (" + std::to_string(percent) + "%)");
  }
  for (auto* list : {&female, &male}) list->insert(list->end(), {"", "[PAUSE]"});
  const auto pages = scripted::Pages();
  ASSERT_GE(pages.size(), 5U);
  EXPECT_TRUE(pages[3] == female);
  EXPECT_TRUE(pages[4] == male);
}

}  // namespace
}  // namespace door_test
