// Start-up, the command line and the main menu.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/door/door_fixture.h"

namespace door_test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

constexpr std::string_view kQuit = "Q ";  // Q and a key for the end screen's pause

// The alias, sex and last_on go into CHAIN.TXT. The other fields are what the new user record must
// hold.
struct NewCallerCase {
  std::string alias;
  std::string sex;
  std::string last_on;
  std::string name;
  std::uint8_t male;
  std::string stored_last_on;
};
// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter. Without
// it, the struct would be printed as raw bytes.
void PrintTo(const NewCallerCase& c, std::ostream* out) {
  *out << c.alias << " / " << c.sex;
}

class NewCallerTest : public DoorTest, public ::testing::WithParamInterface<NewCallerCase> {};

// The caller is in neither of the two records, so the door must append a third and leave the
// others in place. Everything that CHAIN.TXT does not supply starts empty or zero.
TEST_P(NewCallerTest, FirstCallAppendsOneFreshRecord) {
  const NewCallerCase& c = GetParam();
  WriteUsers({User("ANNA", 0, ""), User("BOB", 1, AnswerString(1))});
  WriteChain(42, c.alias, c.sex, c.last_on);

  const ProgramEnd end = RunDoor(kQuit);

  EXPECT_EQ(end.exit_code, 0);
  EXPECT_FALSE(scripted::RanDry());
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 3U);
  const datafiles::UserRecord& user = users.back();
  EXPECT_EQ(user.Name.View(), c.name);
  EXPECT_EQ(user.Male, c.male);
  EXPECT_TRUE(user.Answers.Empty());
  EXPECT_EQ(user.Reserved, 0);
  EXPECT_EQ(user.UserNumber, 42);
  EXPECT_EQ(user.LastOn.View(), c.stored_last_on);
  for (const auto& line : user.Info) EXPECT_TRUE(line.Empty());
  EXPECT_EQ(users[1].Name.View(), "BOB");
}

// Only a sex of exactly M gives 1; a small m or the word Male gives 0. Longer text is cut to the
// field: the date keeps 8 characters, so 12/24/1993 becomes 12/24/19, and the name keeps 30. An
// empty date stays empty.
INSTANTIATE_TEST_SUITE_P(
    ChainFiles, NewCallerTest,
    ::testing::Values(
        NewCallerCase{"JANE CALLER", "M", "12/24/93", "JANE CALLER", 1, "12/24/93"},
        NewCallerCase{"JANE CALLER", "m", "12/24/93", "JANE CALLER", 0, "12/24/93"},
        NewCallerCase{"JANE CALLER", "Male", "12/24/93", "JANE CALLER", 0, "12/24/93"},
        NewCallerCase{"JANE CALLER", "F", "12/24/1993 and more", "JANE CALLER", 0, "12/24/19"},
        NewCallerCase{"A NAME OF THIRTY-FIVE CHARACTERS!!", "M", "",
                      "A NAME OF THIRTY-FIVE CHARACTE", 1, ""}));

// The first run creates the caller's record and the second finds it by name. The two files are
// then compared byte by byte, so a change to another field or to ANNA's record would show.
TEST_F(DoorTest, SecondCallRewritesOnlyLastOn) {
  WriteUsers({User("ANNA", 0, "")});
  WriteChain(42, "JANE CALLER", "M", "12/24/93");
  ASSERT_EQ(RunDoor(kQuit).exit_code, 0);
  const std::string first = UserFileBytes();

  // Sex and number are taken only when the record is made.
  scripted::Reset();
  WriteChain(99, "JANE CALLER", "F", "01/02/94");
  ASSERT_EQ(RunDoor(kQuit).exit_code, 0);
  const std::string second = UserFileBytes();

  ASSERT_EQ(second.size(), first.size());
  // The caller's record is the second in the file, so its date field starts one whole record
  // further on than the offset within a record.
  const std::size_t last_on = datafiles::kUserRecordSize + datafiles::offsets::kUserLastOn;
  for (std::size_t i = 0; i < second.size(); ++i) {
    // The 9 bytes left out are those of the date field, which holds at most 8 characters. They are
    // the only ones that may differ.
    if (i >= last_on && i < last_on + 9) continue;
    ASSERT_EQ(second[i], first[i]) << "byte " << i;
  }
  EXPECT_EQ(ReadUsers()[1].LastOn.View(), "01/02/94");
  EXPECT_EQ(ReadUsers()[1].Male, 1);
}

// The date shows which record was taken: 12/24/93 comes from this call, 01/01/93 is what the
// records start with. The first name differs in case and the last has a space at its end, so the
// third record is the last exact match.
TEST_F(DoorTest, CallerIsTheLastRecordWithExactlyTheName) {
  WriteUsers({User("Jane Caller", 0, ""), User("JANE CALLER", 0, ""), User("JANE CALLER", 0, ""),
              User("JANE CALLER ", 0, "")});
  ASSERT_EQ(RunDoor(kQuit).exit_code, 0);
  const auto users = ReadUsers();
  ASSERT_EQ(users.size(), 4U);
  EXPECT_EQ(users[0].LastOn.View(), "01/01/93");
  EXPECT_EQ(users[1].LastOn.View(), "01/01/93");
  EXPECT_EQ(users[2].LastOn.View(), "12/24/93");
  EXPECT_EQ(users[3].LastOn.View(), "01/01/93");
}

// One alias comes in upper case from one host's CHAIN.TXT and as the user
// spelled it from another's DOOR32.SYS: the same caller, the last such
// record, when none carries the name exactly.
TEST_F(DoorTest, TheNameInAnotherCaseIsTheSameCaller) {
  WriteUsers({User("Jane Caller", 0, ""), User("jane caller", 0, ""), User("ANNA", 0, "")});
  ASSERT_EQ(RunDoor(kQuit).exit_code, 0);
  const auto users = ReadUsers();
  // Still three records: the match without regard to case keeps the door from appending a new one.
  ASSERT_EQ(users.size(), 3U);
  EXPECT_EQ(users[0].LastOn.View(), "01/01/93");
  EXPECT_EQ(users[1].LastOn.View(), "12/24/93");
  EXPECT_EQ(users[1].Name.View(), "jane caller");  // the stored spelling stays
}

TEST_F(DoorTest, ACallerFarBeyondSixteenBitRecordNumbersKeepsTheirOwnRecord) {
  // A sparse file: 40,000 empty records, then the caller's.
  constexpr std::int64_t kCallerRecord = 40'000;
  // The caller's record is written alone first, only to get its bytes. The file is then emptied,
  // stretched to 40,000 records and given those bytes at its end.
  auto caller = User("JANE CALLER", 0, "");
  caller.Info[3].Assign("kept");
  WriteUsers({caller});
  // Move the caller's record behind a hole of empty records.
  const std::string record = UserFileBytes();
  WriteUsers({});
  // Growing a file with resize_file fills the new part with zeros, so these records read as users
  // with an empty name. Index 40,000 is above 32,767, the largest signed 16-bit number.
  std::filesystem::resize_file(Path(datafiles::kUserFileName),
                               kCallerRecord * datafiles::kUserRecordSize);
  {
    // The inner block closes the stream, and so writes out its buffer, before the door opens the
    // file.
    std::ofstream out(Path(datafiles::kUserFileName), std::ios::binary | std::ios::app);
    out << record;
  }
  const std::string answers = AnswerString(3);

  ASSERT_EQ(RunDoor("A" + answers + std::string(kQuit)).exit_code, 0);

  auto users = ReadUsers();
  // The count of 40,001 proves that the caller was found at the far end and not added a second
  // time.
  ASSERT_EQ(users.size(), static_cast<std::size_t>(kCallerRecord + 1));
  EXPECT_EQ(users.back().Answers.View(), answers);
  EXPECT_EQ(users.back().Info[3].View(), "kept");
  EXPECT_EQ(users.back().LastOn.View(), "12/24/93");

  // A new caller goes after it, and their registry lands on their record.
  scripted::Reset();
  WriteChain(43, "NEW CALLER");
  std::string registry = "P";
  for (int i = 0; i < 20; ++i) registry += "line " + std::to_string(i) + "\r";
  ASSERT_EQ(RunDoor(registry + std::string(kQuit)).exit_code, 0);
  users = ReadUsers();
  ASSERT_EQ(users.size(), static_cast<std::size_t>(kCallerRecord + 2));
  EXPECT_EQ(users.back().Name.View(), "NEW CALLER");
  EXPECT_EQ(users.back().Info[19].View(), "line 19");
  // The new caller's registry must not have touched the record just before it.
  EXPECT_EQ(users[kCallerRecord].Answers.View(), answers);
}

TEST_F(DoorTest, WrongParameterCountShowsUsageAndTouchesNoFile) {
  const std::vector<std::string> kUsage = {
      "ERROR:  Missing parameter(s)",
      "",
      "Usage:  morvanti %1 2 c:\\wwiv\\morvi",
      "",
      "where:",
      "  %1 is the full pathname to CHAIN.TXT",
      "  2 is the com port 1 or 2.",
      "  c:\\wwiv\\morvi is the path to the Morvanti files (optional)",
  };
  const std::string chain = Path("CHAIN.TXT").string();
  // None, one and four parameters are refused; two and three are the counts the door accepts.
  for (const auto& params :
       std::vector<std::vector<std::string>>{{}, {chain}, {chain, "1", dir_.string(), "extra"}}) {
    scripted::Reset();
    // A user file made by mistake would land in the current directory, so that has to be the one
    // where Exists looks.
    std::filesystem::current_path(dir_);
    const ProgramEnd end = RunProgram(params);
    EXPECT_EQ(end.exit_code, 0);
    EXPECT_EQ(scripted::LocalLines(), kUsage) << params.size() << " parameters";
    // The usage text goes to the local screen only. The transcript, which holds what the caller
    // sees, stays empty.
    EXPECT_THAT(scripted::Transcript(), IsEmpty());
    EXPECT_FALSE(Exists(datafiles::kUserFileName));
  }
}

// The directory is checked before any data file is made, and the run still ends with exit code 0.
// The message repeats the path as it was given.
TEST_F(DoorTest, UnusableDataDirectoryIsReportedLocally) {
  const std::string missing = (dir_ / "no-such-dir").string();
  const ProgramEnd end = RunProgram({Path("CHAIN.TXT").string(), "1", missing});
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_THAT(scripted::LocalLines(),
              ElementsAre("ERROR: Unable to change directories to:  " + missing));
  EXPECT_FALSE(Exists(datafiles::kUserFileName));
}

// With two parameters, CHAIN.TXT is found relative to the current directory and the user file
// appears there. The second run starts in another directory, and its third parameter must bring
// the door back to dir_.
TEST_F(DoorTest, TwoParametersUseTheCurrentDirectoryAndThreeMakeTheirsCurrent) {
  std::filesystem::current_path(dir_);
  ASSERT_EQ(RunProgram({"CHAIN.TXT", "1"}).exit_code, 0);
  EXPECT_TRUE(Exists(datafiles::kUserFileName));

  test_support::TempDir other;
  std::filesystem::current_path(other.path());
  scripted::Reset();
  scripted::Keys(kQuit);
  ASSERT_EQ(RunProgram({Path("CHAIN.TXT").string(), "1", dir_.string()}).exit_code, 0);
  // The current path is reported with symbolic links resolved, so the expected one is made
  // canonical before comparing. A scratch directory reached through a link would otherwise fail.
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(dir_));
  EXPECT_FALSE(std::filesystem::exists(other.path() / datafiles::kUserFileName));
}

TEST_F(DoorTest, MenuScreenAndTheKeysItIgnores) {
  // Unknown keys change nothing; h opens help although the prompt omits it.
  const ProgramEnd end = RunDoor("X5\r\x1b h Q ");
  EXPECT_EQ(end.exit_code, 0);
  const auto pages = scripted::Pages();
  // (before any clear), menu, help, menu, the end's two clears.
  ASSERT_EQ(pages.size(), 6U);
  EXPECT_THAT(
      pages[1],
      ElementsAre(HasSubstr("Morvanti v1.07  "), "", "[A]nswer the questions", "[F]ind matches",
                  "[H]elp", "[I]nformation", "[P]ersonal information registry", "[Q]uit to BBS",
                  "[U]ser list", "[V]iew answers", "", "Command(A,F,I,P,Q,U,V): "));
  EXPECT_THAT(pages[2], ElementsAre("", "[PAUSE]"));  // an empty help file
  EXPECT_EQ(pages[5][0], "Please e-mail all your comments, suggestions, and questions to:");
  EXPECT_EQ(scripted::ColorOf("Morvanti v1.07").fg, 4);
  EXPECT_EQ(scripted::ColorOf("Morvanti v1.07").bg, 15);
  EXPECT_EQ(scripted::ColorOf("[U]").fg, 1);
  EXPECT_EQ(scripted::ColorOf("ser list").fg, 3);
  EXPECT_EQ(scripted::ColorOf("Command(").fg, 5);
  EXPECT_FALSE(scripted::RanDry());
}

TEST_F(DoorTest, FindAndViewAreRefusedBeforeAnswering) {
  ASSERT_EQ(RunDoor("F v Q ").exit_code, 0);
  const auto pages = scripted::Pages();
  ASSERT_EQ(pages.size(), 8U);
  // Page 2 is the answer to F and page 4 the one to v, with the menu shown again between them. The
  // space after each command ends that refusal's pause.
  for (const int page : {2, 4}) {
    EXPECT_THAT(pages[page], ElementsAre("You must answer the questions first!", "", "[PAUSE]"));
  }
  EXPECT_EQ(scripted::ColorOf("You must answer").fg, 5);
  EXPECT_EQ(scripted::ColorOf("You must answer").bg, 1);
  EXPECT_FALSE(Exists(datafiles::kMatchFileName));
  EXPECT_FALSE(scripted::RanDry());
}

// One file to remove, the keys that lead the door to open it, and the message that must come last.
struct MissingFileCase {
  std::string_view file;
  std::string keys;
  std::string_view message;
};
void PrintTo(const MissingFileCase& c, std::ostream* out) {
  *out << c.file << " after " << c.keys;
}

class MissingQuestionFileTest : public DoorTest,
                                public ::testing::WithParamInterface<MissingFileCase> {};

// The keys hold no Q, since the message itself ends the door without a pause. Exit code 0 and an
// empty report tell this apart from a run-time error.
TEST_P(MissingQuestionFileTest, CommandShowsItsMessageAndEndsTheDoor) {
  const MissingFileCase& c = GetParam();
  WriteUsers({User("JANE CALLER", 0, AnswerString(1)), User("ANNA", 0, AnswerString(2))});
  std::filesystem::remove(Path(c.file));

  const ProgramEnd end = RunDoor(c.keys);

  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(end.report, "");
  EXPECT_THAT(scripted::Transcript(), testing::EndsWith(std::string(c.message) + "\r\n"));
  EXPECT_EQ(scripted::ColorOf(c.message).fg, 4);
  EXPECT_EQ(scripted::ColorOf(c.message).bg, 15);
  // The case that fails after 60 new answers must leave the old ones stored: no partial set is
  // written.
  EXPECT_EQ(ReadUsers()[0].Answers.View(), AnswerString(1));
}

// In the view cases, V is followed by the name ANNA and a carriage return. The last case adds a
// space, which takes the view past the registry to the point where it needs the choice file.
INSTANTIATE_TEST_SUITE_P(
    Files, MissingQuestionFileTest,
    ::testing::Values(
        MissingFileCase{datafiles::kChoiceFileName, "A",
                        "ERROR: MORVANTI.MC file not found.  Please consult MORVANTI.DOC."},
        // Noticed only after the 60 multiple-choice answers, which are lost.
        MissingFileCase{datafiles::kShortFileName, "A" + AnswerString(5).substr(0, 60),
                        "ERROR: MORVANTI.KEY file not found.  Please consult MORVANTI.DOC."},
        MissingFileCase{datafiles::kPromptFileName, "P",
                        "ERROR: MORVANTI.FIB not found.  Please consult MORVANTI.DOC."},
        // The view opens the prompt file only after finding the user.
        MissingFileCase{datafiles::kPromptFileName, "VANNA\r",
                        "ERROR: MORVANTI.FIB not found.  Please consult MORVANTI.DOC."},
        MissingFileCase{datafiles::kChoiceFileName, "VANNA\r ",
                        "ERROR: MORVANTI.MC file not found.  Please consult MORVANTI.DOC."}));

}  // namespace
}  // namespace door_test
