// The registry, the user list, the view, help and information.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/door_fixture.h"

namespace door_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr std::string_view kQuit = "Q ";

TEST_F(DoorTest, RegistryReplacesAllTwentyLines) {
  auto caller = User("JANE CALLER", 0, AnswerString(1));
  for (auto& line : caller.Info) line.Assign("old");
  WriteUsers({User("ANNA", 0, ""), caller});

  std::string keys = "P";
  keys += "Tall\r";
  keys += std::string(70, 'x') + "\r";  // the input takes 56
  keys += "ab\bc\r";
  for (int i = 3; i < 20; ++i) keys += "\r";  // RETURN alone: an empty line

  ASSERT_EQ(RunDoor(keys + std::string(kQuit)).exit_code, 0);

  const auto users = ReadUsers();
  const auto& info = users[1].Info;
  EXPECT_EQ(info[0].View(), "Tall");
  EXPECT_EQ(info[1].View(), std::string(56, 'x'));
  EXPECT_EQ(info[2].View(), "ac");
  for (int i = 3; i < 20; ++i) EXPECT_TRUE(info[i].Empty()) << i;
  EXPECT_EQ(users[1].Answers.View(), AnswerString(1));
  EXPECT_TRUE(users[0].Info[0].Empty());

  const auto pages = scripted::Pages();
  EXPECT_EQ(pages[2][0], "Personal Information Registry -- Press <RETURN> for blank answer");
  EXPECT_EQ(pages[2][2], "Label 0: Tall");
  EXPECT_EQ(scripted::ColorOf("Label 0").fg, 1);
  EXPECT_EQ(scripted::ColorOf("Personal Information").bg, 15);
  EXPECT_EQ(pages[3][0].substr(0, 8), "Morvanti");  // back to the menu at once
}

TEST_F(DoorTest, UserListShowsOnlyThoseWhoAnswered) {
  WriteUsers({User("ANNA", 0, AnswerString(1)), User("EVE", 0, ""),
              User("JANE CALLER", 0, AnswerString(2)), User("BOB", 1, AnswerString(3))});
  ASSERT_EQ(RunDoor("U " + std::string(kQuit)).exit_code, 0);
  EXPECT_THAT(scripted::Pages()[2],
              ElementsAre("Morvanti Users", "", "ANNA", "JANE CALLER", "BOB", "", "[PAUSE]"));
  EXPECT_EQ(scripted::ColorOf("ANNA").fg, 2);

  scripted::Reset();
  WriteUsers({User("EVE", 0, "")});
  ASSERT_EQ(RunDoor("U " + std::string(kQuit)).exit_code, 0);
  EXPECT_THAT(scripted::Pages()[2], ElementsAre("Morvanti Users", "", "", "[PAUSE]"));
}

class ViewTest : public DoorTest {
 protected:
  void SetUp() override {
    DoorTest::SetUp();
    anna_ = User("ANNA", 0, AnswerString(4));
    anna_.Info[0].Assign("Likes kites");
    anna_.Info[19].Assign("Last line");
    WriteUsers({User("JANE CALLER", 0, AnswerString(1)), User("EVE", 0, ""), anna_,
                User("ANNA", 0, AnswerString(7))});
  }
  datafiles::UserRecord anna_;
};

TEST_F(ViewTest, SixPagesOfTheFirstUserWithTheName) {
  // Typed in lower case: taken as upper case.
  ASSERT_EQ(RunDoor("Vanna\r      " + std::string(kQuit)).exit_code, 0);
  EXPECT_FALSE(scripted::RanDry());
  EXPECT_EQ(scripted::PauseCount(), 6 + 1);  // and the end screen's

  const auto pages = scripted::Pages();
  // (before any clear), menu with the prompt, six pages, menu, the end's two clears.
  ASSERT_EQ(pages.size(), 1U + 1 + 6 + 1 + 2);
  EXPECT_EQ(pages[1].back(), "User to view: ANNA");

  std::vector<std::string> info = {""};
  for (int i = 0; i < 20; ++i) info.push_back(LabelText(i) + ": " + anna_.Info[i].Str());
  info.insert(info.end(), {"", "[PAUSE]"});
  EXPECT_THAT(pages[2], ElementsAreArray(info));

  const std::string answers = AnswerString(4);
  for (int page = 0; page < 3; ++page) {
    std::vector<std::string> lines = {" "};
    for (int i = page * 20; i < page * 20 + 20; ++i)
      lines.push_back(ChoiceText(i, answers[i] - 'A'));
    lines.insert(lines.end(), {"", "[PAUSE]"});
    EXPECT_THAT(pages[3 + page], ElementsAreArray(lines)) << "choice page " << page + 1;
  }
  EXPECT_EQ(scripted::ColorOf(ChoiceText(0, answers[0] - 'A')).fg, 15);

  std::vector<std::string> yes_no = {""};
  std::vector<std::string> ratings = {""};
  for (int i = 0; i < 20; ++i) {
    yes_no.push_back(ShortText(i) + ": " + (answers[60 + i] == 'Y' ? " Yes." : " No."));
    ratings.push_back(ShortText(20 + i) + ": " + answers[80 + i]);
  }
  yes_no.insert(yes_no.end(), {"", "[PAUSE]"});
  ratings.insert(ratings.end(), {"", "[PAUSE]"});
  EXPECT_THAT(pages[6], ElementsAreArray(yes_no));
  EXPECT_THAT(pages[7], ElementsAreArray(ratings));
}

TEST_F(ViewTest, NamesThatFindNobodyShowNothing) {
  // No such user, a trailing space, a user who has not answered.
  for (const std::string name : {"NOBODY", "ANNA ", "EVE"}) {
    scripted::Reset();
    ASSERT_EQ(RunDoor("V" + name + "\r" + std::string(kQuit)).exit_code, 0);
    EXPECT_EQ(scripted::Pages().size(), 5U) << name;  // menu, menu, the end's two clears
    EXPECT_EQ(scripted::PauseCount(), 1) << name;
  }
}

// Hosts write one alias in different cases, and the view takes the typed
// name in upper case: a listed user is found in any case, one spelled
// exactly as typed first, one who has not answered never.
TEST_F(ViewTest, AListedUserIsFoundWhateverTheCase) {
  const auto with_first_line = [](std::string_view name, std::string_view answers,
                                  std::string_view line) {
    auto user = User(name, 0, answers);
    user.Info[0].Assign(line);
    return user;
  };
  WriteUsers({User("JANE CALLER", 0, AnswerString(1)), with_first_line("CAROL", "", "unanswered"),
              with_first_line("Carol", AnswerString(2), "mixed case"),
              with_first_line("dave", AnswerString(3), "lower case"),
              with_first_line("DAVE", AnswerString(4), "as typed")});
  const std::pair<std::string, std::string> cases[] = {
      {"carol", "mixed case"}, {"CaRoL", "mixed case"}, {"dave", "as typed"}};
  for (const auto& [typed, shown] : cases) {
    scripted::Reset();
    ASSERT_EQ(RunDoor("V" + typed + "\r      " + std::string(kQuit)).exit_code, 0);
    const auto pages = scripted::Pages();
    ASSERT_EQ(pages.size(), 11U) << typed;
    EXPECT_EQ(pages[2][1], LabelText(0) + ": " + shown) << typed;
  }
}

TEST_F(ViewTest, DamagedAnswersShowEmptyLinesAndReadNothingBeyond) {
  std::string damaged = AnswerString(4).substr(0, 70);
  damaged[0] = '?';
  damaged[1] = 'a';
  WriteUsers({User("JANE CALLER", 0, AnswerString(1)), User("ZED", 0, damaged)});
  ASSERT_EQ(RunDoor("VZED\r      " + std::string(kQuit)).exit_code, 0);
  const auto pages = scripted::Pages();
  ASSERT_EQ(pages.size(), 11U);
  EXPECT_EQ(pages[3][1], "");
  EXPECT_EQ(pages[3][2], "");
  EXPECT_EQ(pages[3][3], ChoiceText(2, damaged[2] - 'A'));
  EXPECT_EQ(pages[6][10], ShortText(9) + ": " + (damaged[69] == 'Y' ? " Yes." : " No."));
  EXPECT_EQ(pages[6][11], ShortText(10) + ":  No.");
  EXPECT_EQ(pages[7][1], ShortText(20) + ": ");
}

TEST_F(DoorTest, HelpFileIsCreatedWhenMissingAndLongLinesAreCut) {
  ASSERT_EQ(RunDoor("H " + std::string(kQuit)).exit_code, 0);
  EXPECT_THAT(scripted::Pages()[2], ElementsAre("", "[PAUSE]"));
  ASSERT_TRUE(Exists(datafiles::kHelpFileName));
  EXPECT_EQ(std::filesystem::file_size(Path(datafiles::kHelpFileName)), 0U);

  const std::string long_line = std::string(150, 'a') + std::string(50, 'b');
  test_support::WriteFile(Path(datafiles::kHelpFileName),
                          "First line\r\n" + long_line + "\r\nAfter it\r\n");
  scripted::Reset();
  ASSERT_EQ(RunDoor("H " + std::string(kQuit)).exit_code, 0);
  EXPECT_THAT(scripted::Pages()[2],
              ElementsAre("First line", long_line.substr(0, 160), "After it", "", "[PAUSE]"));
}

TEST_F(DoorTest, InformationScreen) {
  ASSERT_EQ(RunDoor("I " + std::string(kQuit)).exit_code, 0);
  const auto pages = scripted::Pages();
  ASSERT_EQ(pages.size(), 6U);
  EXPECT_EQ(pages[2], pages[5]);  // the same screen ends the call
  ASSERT_EQ(pages[2].size(), 11U);
  EXPECT_EQ(pages[2][0], "Please e-mail all your comments, suggestions, and questions to:");
  EXPECT_EQ(pages[2][1], "");
  for (int i = 2; i < 7; ++i) {
    EXPECT_FALSE(pages[2][i].empty());
    EXPECT_EQ(scripted::ColorOf(pages[2][i]).fg, 1);
  }
  EXPECT_THAT(std::vector<std::string>(pages[2].begin() + 7, pages[2].end()),
              ElementsAre("", "", "", "[PAUSE]"));
}

}  // namespace
}  // namespace door_test
