// What a hostile caller or an unlucky sysop can put in the door's way on a
// shared board, under the real console door: links and directories planted
// under the door's own file names, names holding terminal controls, and a
// question set the door may read but not write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/reliability/site.h"

namespace reliability {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// A link or a directory under the name of a file the door writes or creates
// ends the door with run-time error 5, and neither the planted entry nor
// what a link points to is touched: nothing is written, shown or created
// there.
enum class Planted { kLinkToAFile, kLinkToNothing, kDirectory };

struct PlantedCase {
  const char* name;
  std::string_view file;
  Planted planted;
  std::string keys;
};
void PrintTo(const PlantedCase& c, std::ostream* out) {
  *out << c.name;
}

class PlantedOwnFile : public ::testing::TestWithParam<PlantedCase> {};

constexpr std::string_view kVictimText = "precious data\n";

TEST_P(PlantedOwnFile, IsRefusedAndLeftAsItIs) {
  const PlantedCase& c = GetParam();
  Site site;
  if (c.file != datafiles::kUserFileName) {
    site.WriteUsers({User("ANNA", 0, Answers(1)), User("JANE", 0, Answers(2))});
  }
  const test_support::TempDir elsewhere;
  const fs::path target = elsewhere / "victim";
  if (c.planted == Planted::kLinkToAFile) test_support::WriteFile(target, kVictimText);
  const fs::path planted = site.Data(c.file);
  if (c.planted == Planted::kDirectory) {
    fs::create_directory(planted);
  } else {
    fs::create_symlink(target, planted);
  }

  const auto ends = RunNodes(site, {{site.Chain("JANE"), c.keys}});

  EXPECT_EQ(ends[0].exit_code, 5) << ends[0].out;
  EXPECT_THAT(ends[0].err, StartsWith("Runtime error 5 at door/"));
  EXPECT_THAT(ends[0].out, Not(HasSubstr("precious")));
  if (c.planted == Planted::kDirectory) {
    EXPECT_TRUE(fs::is_directory(planted));
  } else {
    ASSERT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(fs::read_symlink(planted), target);
  }
  if (c.planted == Planted::kLinkToAFile) {
    EXPECT_EQ(test_support::ReadFile(target), kVictimText);
  } else {
    EXPECT_FALSE(fs::exists(target));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Files, PlantedOwnFile,
    ::testing::Values(
        PlantedCase{"WorkFileLinkedToAFile", datafiles::kMatchFileName, Planted::kLinkToAFile,
                    "F  Q "},
        PlantedCase{"WorkFileLinkedToNothing", datafiles::kMatchFileName, Planted::kLinkToNothing,
                    "F  Q "},
        PlantedCase{"WorkFileIsADirectory", datafiles::kMatchFileName, Planted::kDirectory,
                    "F  Q "},
        PlantedCase{"UserFileLinkedToAFile", datafiles::kUserFileName, Planted::kLinkToAFile, "Q "},
        PlantedCase{"UserFileLinkedToNothing", datafiles::kUserFileName, Planted::kLinkToNothing,
                    "Q "},
        PlantedCase{"HelpFileLinkedToAFile", datafiles::kHelpFileName, Planted::kLinkToAFile,
                    "H Q "},
        PlantedCase{"HelpFileLinkedToNothing", datafiles::kHelpFileName, Planted::kLinkToNothing,
                    "H Q "},
        PlantedCase{"LockFileLinkedToAFile", datafiles::kLockFileName, Planted::kLinkToAFile, "Q "},
        PlantedCase{"LockFileLinkedToNothing", datafiles::kLockFileName, Planted::kLinkToNothing,
                    "Q "}),
    [](const auto& test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Control characters in names: the caller's terminal would act on them.

std::size_t Count(std::string_view text, std::string_view part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

TEST(ForeignNames, AChainFileNameIsStoredWithoutItsControlCharacters) {
  Site site;
  site.WriteUsers({User("ANNA", 0, Answers(1))});
  // A clear screen, a window title and a bell, and a code page 437 letter.
  const std::string alias = "EV\x1b[2J\x1b]0;own\x07\x8e";
  for (int call = 0; call < 2; ++call) {
    const auto ends = RunNodes(site, {{site.Chain(alias), "Q "}});
    ASSERT_EQ(ends[0].exit_code, 0) << ends[0].err;
  }
  const auto users = site.Users();
  ASSERT_EQ(users.size(), 2U) << "the second call did not find the first one's record";
  EXPECT_EQ(users[1].Name.Str(), "EV?[2J?]0;own?\x8e");
}

TEST(ForeignNames, ControlCharactersOfAStoredNameNeverReachAnotherCaller) {
  Site site;
  // Written by another program: the name holds a window title and a bell.
  site.WriteUsers({User("EVE\x1b]0;owned\x07\x8e", 0, Answers(1)), User("JANE", 0, Answers(2))});

  const auto ends = RunNodes(site, {{site.Chain("JANE"), "U F  Q "}});

  ASSERT_EQ(ends[0].exit_code, 0) << ends[0].err;
  EXPECT_THAT(ends[0].out, Not(HasSubstr("\x1b]0;")));
  EXPECT_THAT(ends[0].out, Not(HasSubstr("\x07")));
  // In the user list and in the female list.
  EXPECT_EQ(Count(ends[0].out, "EVE?]0;owned?\x8e"), 2U) << ends[0].out;
}

// ---------------------------------------------------------------------------
// A question set that the BBS's user may read but not write (the sysop's,
// installed read-only) serves the questionnaire, the registry and the view.
TEST(ReadOnlyQuestionFiles, ServeEveryCommand) {
  Site site;
  site.WriteUsers({User("ANNA", 0, Answers(1))});
  for (std::string_view file :
       {datafiles::kChoiceFileName, datafiles::kShortFileName, datafiles::kPromptFileName}) {
    fs::permissions(site.Data(file),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  const std::string answers = Answers(4);
  const std::string keys = "A" + answers + RegistryKeys("LINE ") + "VANNA\r      Q ";

  const auto ends =
      RunNodes(site, {{.chain = site.Chain("JANE"), .keys = keys, .bound_by_file_modes = true}});

  if (ends[0].exit_code == kNotBoundByModes) GTEST_SKIP() << "cannot drop root's override";
  ASSERT_EQ(ends[0].exit_code, 0) << ends[0].err;
  EXPECT_THAT(ends[0].out, Not(HasSubstr("not found")));
  EXPECT_THAT(ends[0].out, HasSubstr("Label 19: "));  // the view's first page
  const auto users = site.Users();
  ASSERT_EQ(users.size(), 2U);
  EXPECT_EQ(users[1].Answers.Str(), answers);
  EXPECT_EQ(users[1].Info[19].Str(), "LINE 19");
}

}  // namespace
}  // namespace reliability
