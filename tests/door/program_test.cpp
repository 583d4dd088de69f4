// The door through a real program: the console edition on pipes, with the
// data files of a scratch directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_fixture.h"

namespace door_test {
namespace {

using ::testing::HasSubstr;

TEST_F(DoorTest, ConsoleProgramAnswersMatchesAndQuits) {
  WriteUsers({User("ANNA", 0, AnswerString(0)), User("BOB", 1, AnswerString(1))});
  const std::string answers = AnswerString(0);
  test_support::ProgramOptions options;
  options.args = {Path("CHAIN.TXT").string(), dir_.string()};

  const auto run = test_support::RunWithPipes(test_support::Program("morvanti-nc"), options,
                                              "A" + answers + "F  Q ");

  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("Morvanti v1.07nc  "));
  EXPECT_THAT(run.out, HasSubstr("ANNA"));
  EXPECT_THAT(run.out, HasSubstr(" (100%)"));
  EXPECT_THAT(run.out, HasSubstr("Male Compatibility:"));
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 3U);
  EXPECT_EQ(users[2].Name.View(), "JANE CALLER");
  EXPECT_EQ(users[2].Answers.View(), answers);
  EXPECT_FALSE(Exists(datafiles::kMatchFileName));
}

}  // namespace
}  // namespace door_test
