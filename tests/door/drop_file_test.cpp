// The serial edition started from a DOOR32.SYS or a DOOR.SYS: the caller
// taken from it, the sex asked of a first-time caller, the line it names
// checked, and the time the BBS gives counted by the settable clock.
#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <string>
#include <string_view>

#include "door/terminal.h"
#include "platform/dos/dos.h"
#include "tests/door/door_fixture.h"
#include "tests/support/doubles/doubles.h"

namespace door_test {
namespace {

using door::SecondsSinceMidnight;

class DropFileTest : public DoorTest {
 protected:
  void TearDown() override { dos::UseRealClock(); }

  // A DOOR32.SYS as a Linux host writes it: LF line ends, lower-case name.
  void WriteDoor32(int comm, std::string_view alias, int minutes, int emulation = 1) {
    test_support::WriteFile(Path("door32.sys"), std::to_string(comm) + "\n0\n38400\nTest BBS\n" +
                                                    "17\nReal Name\n" + std::string(alias) +
                                                    "\n20\n" + std::to_string(minutes) + "\n" +
                                                    std::to_string(emulation) + "\n3\n");
  }
  ProgramEnd RunDoor32(std::string_view keys) {
    scripted::Keys(keys);
    return RunProgram({Path("door32.sys").string(), "1", dir_.string()});
  }
  // Every look for a key moves the clock on by `seconds`.
  static void ClockRunsAtEveryWait(double seconds) {
    dos::SetClockForTesting(12 * 3600);
    scripted::OnWait([seconds] { dos::AdvanceClockForTesting(seconds); });
  }
  static int Count(std::string_view text) {
    const std::string& shown = scripted::Transcript();
    int count = 0;
    for (auto at = shown.find(text); at != std::string::npos; at = shown.find(text, at + 1)) {
      ++count;
    }
    return count;
  }
};

TEST_F(DropFileTest, AFirstTimeCallerIsAskedTheirSexOnceAndKeepsTheAnswer) {
  WriteDoor32(1, "Nightjar", 60);
  WriteUsers({User("ANNA", 0, AnswerString(2))});
  // Keys other than M and F are not an answer.
  ProgramEnd end = RunDoor32("x\rfQ");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  EXPECT_EQ(Count("Are you male or female (M/F)? "), 1);
  auto users = ReadUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].Name.View(), "Nightjar");
  EXPECT_EQ(users[1].Male, 0);
  EXPECT_EQ(users[1].UserNumber, 17);

  // Known now: the next call goes straight to the menu, the sex unchanged.
  scripted::Reset();
  end = RunDoor32("Q");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  EXPECT_EQ(Count("(M/F)"), 0);
  users = ReadUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].Male, 0);
}

// The day of the call as the user file keeps dates.
std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &now);
#else
  localtime_r(&now, &local);
#endif
  std::array<char, 16> text{};
  std::strftime(text.data(), text.size(), "%m/%d/%y", &local);
  return text.data();
}

// DOOR32.SYS has no date of the last call, so the day of the call is kept:
// for a new caller, and over a returning caller's old date.
TEST_F(DropFileTest, TheUserFileKeepsTheDayOfADoor32Call) {
  WriteDoor32(1, "ANNA", 60);
  datafiles::UserRecord anna = User("ANNA", 0, AnswerString(2));
  anna.LastOn.Assign("01/15/94");
  WriteUsers({anna});
  ProgramEnd end = RunDoor32("Q");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  WriteDoor32(1, "Nightjar", 60);
  scripted::Reset();
  end = RunDoor32("MQ");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[0].LastOn.View(), Today());
  EXPECT_EQ(users[1].LastOn.View(), Today());
}

// A blank record, such as a deleted user's, is nobody's: a caller without a
// name neither takes it over nor skips the sex question through it.
TEST_F(DropFileTest, ABlankRecordMatchesNoCaller) {
  WriteUsers({User("", 0, AnswerString(3)), User("ANNA", 0, AnswerString(2))});
  WriteChain(9, "", "M");
  const ProgramEnd end = RunDoor("Q");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].Answers.View(), AnswerString(3)) << "the blank record was taken over";
  EXPECT_EQ(users[2].UserNumber, 9);
}

TEST_F(DropFileTest, AHangUpAtTheSexQuestionWritesNothing) {
  WriteDoor32(1, "Nightjar", 60);
  WriteUsers({User("ANNA", 0, AnswerString(2))});
  const std::string before = UserFileBytes();
  scripted::HangUp();
  const ProgramEnd end = RunDoor32("");
  EXPECT_EQ(end.exit_code, 0) << end.report;
  EXPECT_EQ(Count("(M/F)"), 1);
  EXPECT_EQ(UserFileBytes(), before);
}

// One host writes CHAIN.TXT's alias in upper case, another DOOR32.SYS's as
// the user spelled it: both calls are the same user, who can view
// themselves by the name typed in lower case.
TEST_F(DropFileTest, ACallerByChainTxtAndByDoor32SysIsOneUser) {
  WriteUsers({User("ANNA", 0, AnswerString(2))});
  WriteChain(3, "CAROL", "F");
  ProgramEnd end = RunDoor("A" + AnswerString(5) + "Q ");
  ASSERT_EQ(end.exit_code, 0) << end.report;

  scripted::Reset();
  WriteDoor32(1, "Carol", 60);
  end = RunDoor32("Vcarol\r      Q ");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  EXPECT_EQ(Count("(M/F)"), 0);
  EXPECT_EQ(Count(ChoiceText(0, AnswerString(5)[0] - 'A')), 1) << "the view of the caller";
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 2u);
  EXPECT_EQ(users[1].Name.View(), "CAROL");
  EXPECT_EQ(users[1].Answers.View(), AnswerString(5));
}

TEST_F(DropFileTest, ControlBytesInTheAliasAreStoredCleaned) {
  WriteDoor32(1, "Night\x1b[2Jjar", 60);
  const ProgramEnd end = RunDoor32("MQ");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].Name.View(), "Night?[2Jjar");
  EXPECT_EQ(users[0].Male, 1);
}

TEST_F(DropFileTest, RefusesASocketAndABadFileWritingNothing) {
  struct Case {
    std::string text;
    std::string message;
  };
  const Case cases[] = {
      {"2\n7\n115200\nBBS\n17\nReal\nNightjar\n20\n60\n1\n3\n", "morvanti-nc"},
      {"1\n0\n38400\nBBS\nseventeen\nReal\nNightjar\n20\n60\n1\n3\n", "line 5"},
      {"1\n0\n", "door32.sys"},
  };
  for (const Case& c : cases) {
    scripted::Reset();
    test_support::WriteFile(Path("door32.sys"), c.text);
    const ProgramEnd end = RunDoor32("MQ");
    EXPECT_EQ(end.exit_code, 0) << end.report;
    ASSERT_EQ(scripted::LocalLines().size(), 1u) << c.text;
    EXPECT_NE(scripted::LocalLines()[0].find(c.message), std::string::npos)
        << scripted::LocalLines()[0];
    EXPECT_TRUE(scripted::Transcript().empty()) << c.text;
    EXPECT_FALSE(Exists(datafiles::kUserFileName)) << c.text;
  }
}

TEST_F(DropFileTest, DoorSysGivesTheCallerAndAnsi) {
  // DOOR.SYS's short form of 20 lines: no user number, graphics mode "NG".
  std::string text = "COM1:\r\n38400\r\n8\r\n2\r\nN\r\nY\r\nY\r\nY\r\nCity\r\nKestrel Doe\r\n";
  text += "555\r\n555\r\npw\r\n20\r\n3\r\n12/01/26\r\n12/20/26\r\n3600\r\n60\r\nNG\r\n";
  test_support::WriteFile(Path("DOOR.SYS"), text);
  scripted::Keys("FQ");
  const ProgramEnd end = RunProgram({Path("DOOR.SYS").string(), "1", dir_.string()});
  ASSERT_EQ(end.exit_code, 0) << end.report;
  EXPECT_FALSE(scripted::Terminal().AnsiEnabled());
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 1u);
  EXPECT_EQ(users[0].Name.View(), "Kestrel Doe");
  EXPECT_EQ(users[0].LastOn.View(), "12/20/26");
}

// The time the BBS gives runs out at the menu or in the middle of the
// questionnaire: a warning at two minutes, then the information screen and
// back to the BBS without a key, with nothing half done written.
TEST_F(DropFileTest, TheTimeRunsOutWithAWarningAndTheLastScreen) {
  struct Case {
    std::string where;
    std::string keys;
  };
  const Case cases[] = {
      {"menu", ""},
      {"questionnaire", "A" + AnswerString(4).substr(0, 40)},
  };
  for (const Case& c : cases) {
    scripted::Reset();
    WriteUsers({User("NIGHTJAR", 0, "")});
    WriteDoor32(1, "NIGHTJAR", 4);
    const std::string before = UserFileBytes();
    ClockRunsAtEveryWait(5);
    // NULs are no keys: the caller sits and the clock runs.
    const ProgramEnd end = RunDoor32(c.keys + std::string(200, '\0'));
    EXPECT_EQ(end.exit_code, 0) << c.where << end.report;
    EXPECT_FALSE(scripted::RanDry()) << c.where << ": the door waited for a key";
    EXPECT_EQ(Count("You have 2 minutes left."), 1) << c.where;
    const std::string& shown = scripted::Transcript();
    const auto up = shown.find("Your time is up: back to the BBS.");
    ASSERT_NE(up, std::string::npos) << c.where;
    EXPECT_LT(shown.find("You have 2 minutes left."), up);
    const auto last_screen = shown.rfind("Please e-mail", up);
    ASSERT_NE(last_screen, std::string::npos) << c.where;
    // Its pause will not wait, so it shows no prompt.
    EXPECT_EQ(shown.substr(last_screen, up - last_screen).find("[PAUSE]"), std::string::npos)
        << c.where;
    // Only the start-up's record write: the same bytes.
    EXPECT_EQ(ReadUsers()[0].Answers.View(), "") << c.where;
    EXPECT_EQ(UserFileBytes().size(), before.size()) << c.where;
  }
}

// The BBS clears the screen as soon as the door ends: the last words stay
// a few seconds, or until the caller presses a key. A NUL is no key; an x
// is ignored at the menu and ends the wait at once.
TEST_F(DropFileTest, TheTimeIsUpLineStaysReadableUntilAKey) {
  struct Case {
    char typed;
    double least_seconds;
    double most_seconds;
  };
  for (const Case& c : {Case{'\0', 4, 7}, Case{'x', 0, 2}}) {
    scripted::Reset();
    WriteUsers({User("NIGHTJAR", 0, "")});
    WriteDoor32(1, "NIGHTJAR", 1);
    dos::SetClockForTesting(12 * 3600);
    double shown_at = -1;
    scripted::OnWait([&] {
      if (shown_at < 0 && Count("Your time is up") == 1) shown_at = SecondsSinceMidnight();
      dos::AdvanceClockForTesting(1);
    });
    const ProgramEnd end = RunDoor32(std::string(200, c.typed));
    ASSERT_EQ(end.exit_code, 0) << end.report;
    ASSERT_GE(shown_at, 0) << "the time never ran out";
    EXPECT_FALSE(scripted::RanDry());
    const double waited = SecondsSinceMidnight() - shown_at;
    EXPECT_GE(waited, c.least_seconds) << int{c.typed};
    EXPECT_LE(waited, c.most_seconds) << int{c.typed};
  }
}

TEST_F(DropFileTest, FewerThanTwoMinutesAtTheStartAreToldAtOnce) {
  WriteUsers({User("NIGHTJAR", 0, "")});
  WriteDoor32(1, "NIGHTJAR", 1);
  dos::SetClockForTesting(12 * 3600);
  const ProgramEnd end = RunDoor32("Q");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  EXPECT_EQ(Count("You have 1 minute left."), 1);
  EXPECT_EQ(Count("Your time is up"), 0);
}

// The warning comes while the caller is asked a question: it stands on a
// line of its own, and the question is asked again below it.
TEST_F(DropFileTest, TheWarningShowsTheWaitingPromptAgain) {
  WriteUsers({User("ANNA", 0, AnswerString(2))});
  WriteDoor32(1, "NIGHTJAR", 1);
  dos::SetClockForTesting(12 * 3600);
  const ProgramEnd end = RunDoor32("MQ");
  ASSERT_EQ(end.exit_code, 0) << end.report;
  const std::string prompt = "Are you male or female (M/F)? ";
  ASSERT_EQ(Count(prompt), 2);
  const std::string& shown = scripted::Transcript();
  const auto first = shown.find(prompt);
  const auto warning = shown.find("You have 1 minute left.");
  const auto again = shown.find(prompt, first + 1);
  EXPECT_LT(shown.find("\r\n", first), warning);
  EXPECT_LT(warning, again);
  EXPECT_EQ(ReadUsers()[1].Male, 1);
}

}  // namespace
}  // namespace door_test
