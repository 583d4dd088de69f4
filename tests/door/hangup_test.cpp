// A call that ends anywhere: the door goes back to the BBS at once with exit
// code 0, and what the caller had not finished is not written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/door/door_fixture.h"

namespace door_test {
namespace {

struct HangUpCase {
  std::string where;
  std::string keys;  // what the caller types before the line drops
};
void PrintTo(const HangUpCase& c, std::ostream* out) {
  *out << c.where;
}

std::string RegistryLines(int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += "new " + std::to_string(i) + "\r";
  return keys;
}

class HangUpTest : public DoorTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, EndsTheDoorWithNothingWritten) {
  auto caller = User("JANE CALLER", 0, AnswerString(1));
  for (auto& line : caller.Info) line.Assign("earlier");
  WriteUsers({caller, User("ANNA", 0, AnswerString(2)), User("BOB", 1, AnswerString(3))});
  // The start-up writes the same record again: same chain file, same bytes.
  caller.LastOn.Assign("12/24/93");
  WriteUsers({caller, User("ANNA", 0, AnswerString(2)), User("BOB", 1, AnswerString(3))});
  const std::string before = UserFileBytes();

  const ProgramEnd end = RunDoorThenHangUp(GetParam().keys);

  EXPECT_EQ(end.exit_code, 0) << end.report;
  EXPECT_FALSE(scripted::RanDry());
  EXPECT_EQ(UserFileBytes(), before);
  EXPECT_FALSE(Exists(datafiles::kMatchFileName));
}

const std::string kAnswers = AnswerString(6);

INSTANTIATE_TEST_SUITE_P(
    Points, HangUpTest,
    ::testing::Values(HangUpCase{"menu", ""},
                      HangUpCase{"multiple choice", "A" + kAnswers.substr(0, 30)},
                      HangUpCase{"last multiple choice", "A" + kAnswers.substr(0, 59)},
                      HangUpCase{"yes/no", "A" + kAnswers.substr(0, 65)},
                      HangUpCase{"last rating", "A" + kAnswers.substr(0, 99)},
                      HangUpCase{"registry", "P" + RegistryLines(7)},
                      HangUpCase{"registry's last line", "P" + RegistryLines(19) + "half"},
                      HangUpCase{"view prompt", "VAN"}, HangUpCase{"view's pause", "VANNA\r  "},
                      HangUpCase{"user list's pause", "U"},
                      HangUpCase{"matching's first pause", "F"},
                      HangUpCase{"matching's second pause", "F "}, HangUpCase{"help's pause", "H"},
                      HangUpCase{"end screen's pause", "Q"}),
    [](const auto& test) {
      std::string name;
      for (const char c : test.param.where)
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

TEST_F(DoorTest, NothingIsShownAfterTheCallEnds) {
  WriteUsers({User("JANE CALLER", 0, AnswerString(1)), User("ANNA", 0, AnswerString(2))});
  ASSERT_EQ(RunDoorThenHangUp("U").exit_code, 0);
  // The list and its pause, then only the clears of the end: no menu, no
  // end screen.
  const std::string& shown = scripted::Transcript();
  const std::size_t pause = shown.rfind("[PAUSE]");
  ASSERT_NE(pause, std::string::npos);
  EXPECT_EQ(shown.substr(pause + 7).find_first_not_of('\f'), std::string::npos);
}

}  // namespace
}  // namespace door_test
