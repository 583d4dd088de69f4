// The questionnaire: screens, accepted keys and what reaches the user file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/door/door_fixture.h"

namespace door_test {
namespace {

using ::testing::ElementsAre;

// Q leaves the main menu and the space answers the pause of the closing screen.
constexpr std::string_view kQuit = "Q ";

TEST_F(DoorTest, QuestionnaireStoresExactlyTheAcceptedKeys) {
  // Question 1 offers A, B and D only.
  WriteChoiceFile({{0, "ABD"}});
  // The caller starts with other answers and a registry line. The new answers must replace the old
  // ones, while the line and the sex stay as they were.
  auto caller = User("JANE CALLER", 0, AnswerString(9));
  caller.Info[0].Assign("my line");
  WriteUsers({User("ANNA", 0, ""), caller});

  // Each answer comes after keys that its block must ignore.
  std::string keys = "A";
  // The leading A above is the menu command, not an answer. If one of the unwanted keys here were
  // accepted, all later answers would shift and the comparison with the expected string would
  // fail.
  keys += "CUZ9\rb";  // question 1: C is absent; b is taken as B
  for (int i = 1; i < 60; ++i) keys += "Vz0" + std::string(1, static_cast<char>('a' + i % 5));
  for (int i = 0; i < 20; ++i) keys += std::string("x1 ") + (i % 2 ? 'y' : 'N');
  // 0 and 6 lie just outside the range of 1 to 5, so they test both of its ends.
  for (int i = 0; i < 20; ++i) keys += std::string("06aY") + static_cast<char>('1' + i % 5);
  std::string expected = "B";
  for (int i = 1; i < 60; ++i) expected += static_cast<char>('A' + i % 5);
  for (int i = 0; i < 20; ++i) expected += i % 2 ? 'Y' : 'N';
  for (int i = 0; i < 20; ++i) expected += static_cast<char>('1' + i % 5);

  ASSERT_EQ(RunDoor(keys + std::string(kQuit)).exit_code, 0);

  EXPECT_FALSE(scripted::RanDry());
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 2U);
  EXPECT_EQ(users[1].Answers.View(), expected);
  EXPECT_EQ(users[1].Info[0].View(), "my line");
  EXPECT_EQ(users[1].Male, 0);
  EXPECT_TRUE(users[0].Answers.Empty());
}

TEST_F(DoorTest, QuestionScreensAndEchoes) {
  WriteChoiceFile({{0, "ABD"}});
  ASSERT_EQ(RunDoor("A" + AnswerString(0) + std::string(kQuit)).exit_code, 0);
  const auto pages = scripted::Pages();
  // (before any clear), menu, 60 questions, yes/no, ratings, menu, the end's two clears.
  ASSERT_EQ(pages.size(), 1U + 1 + 60 + 2 + 1 + 2);
  // The choice that is absent leaves a gap in the letters: D keeps its letter and does not move up
  // to C.
  EXPECT_THAT(pages[2], ElementsAre("1.  Question 1", "", "A.  Q1 choice A", "B.  Q1 choice B",
                                    "D.  Q1 choice D", "", "Your answer: A"));
  // Question n is on page n + 1, because the pages before question 1 are the one before any clear
  // and the menu. So question 10 is on page 11, and the yes/no page follows question 60 as page
  // 62.
  EXPECT_EQ(pages[11][0], "10.  Question 10");
  EXPECT_EQ(scripted::ColorOf("1.  Question 1").fg, 4);
  EXPECT_EQ(scripted::ColorOf("1.  Question 1").bg, 15);
  EXPECT_EQ(scripted::ColorOf("Q1 choice A").fg, 3);
  EXPECT_EQ(scripted::ColorOf("Your answer: ").fg, 5);

  const auto& yes_no = pages[62];
  ASSERT_EQ(yes_no.size(), 22U);
  EXPECT_EQ(yes_no[0], "Answer yes or no");
  EXPECT_EQ(yes_no[2], "Short 0 [y/n]?  Yes.");
  EXPECT_EQ(yes_no[3], "Short 1 [y/n]?  No.");
  const auto& ratings = pages[63];
  ASSERT_EQ(ratings.size(), 22U);
  EXPECT_EQ(ratings[0], "[Rating System:  1 = very little to 5 = very much]");
  // The short questions are numbered through both pages, so the ratings begin at 20. Their first
  // answer is at position 80, after 60 choices and 20 yes/no answers.
  EXPECT_EQ(ratings[2], "Short 20 [1-5]? " + AnswerString(0).substr(80, 1));
}

// The choice file counts from 0, so entry 4 is question 5. The door stores A for it without taking
// a key. If it waited for one, the next answer would be used up here and the script would run dry.
TEST_F(DoorTest, AQuestionWithoutChoicesDoesNotHoldTheCaller) {
  WriteChoiceFile({{4, ""}});
  std::string answers = AnswerString(2);
  std::string keys = answers;
  keys.erase(4, 1);  // nobody is asked question 5
  answers[4] = 'A';

  ASSERT_EQ(RunDoor("A" + keys + std::string(kQuit)).exit_code, 0);

  EXPECT_FALSE(scripted::RanDry());
  EXPECT_EQ(ReadUsers()[0].Answers.View(), answers);
  // Pages without lines are skipped, since page[0] needs at least one.
  for (const auto& page : scripted::Pages()) {
    if (!page.empty()) {
      EXPECT_NE(page[0], "5.  Question 5");
    }
  }
}

// The file keeps 30 whole records, fewer than the 40 that the yes/no and rating pages use. The
// script has no Q because the run ends with the error, and the earlier answers must still be
// stored afterwards.
TEST_F(DoorTest, ShortQuestionFileTooSmallIsARunTimeErrorWithNothingWritten) {
  WriteUsers({User("JANE CALLER", 0, AnswerString(1))});
  const std::string bytes = test_support::ReadFile(Path(datafiles::kShortFileName));
  test_support::WriteFile(Path(datafiles::kShortFileName),
                          bytes.substr(0, 30 * datafiles::kShortQuestionSize));

  const ProgramEnd end = RunDoor("A" + AnswerString(4));

  EXPECT_EQ(end.exit_code, 100);
  EXPECT_THAT(end.report, testing::StartsWith("Runtime error 100 at "));
  EXPECT_EQ(ReadUsers()[0].Answers.View(), AnswerString(1));
}

}  // namespace
}  // namespace door_test
