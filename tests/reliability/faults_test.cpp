// A failing disk under the real console door: the run-time error report and
// its exit code, and a user file that still holds whole records only, every
// other user's as it was.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/site.h"

namespace reliability {
namespace {

using ::testing::StartsWith;

std::string RegistryKeys() {
  std::string keys = "P";
  for (int i = 0; i < 20; ++i) keys += "new line " + std::to_string(i) + "\r";
  return keys;
}

struct FaultCase {
  const char* name;
  const char* caller;  // JANE is on file, anyone else is a first call
  std::string keys;
  const char* faults;
  int exit_code;
};

void PrintTo(const FaultCase& c, std::ostream* out) {
  *out << c.name;
}

class DiskFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(DiskFaults, EndWithTheRunTimeErrorAndLeaveTheUserFileWhole) {
  const FaultCase& c = GetParam();
  Site site;
  site.program = test_support::Program("test-faults/morvanti-nc");
  auto jane = User("JANE", 0, Answers(1));
  jane.Info[0].Assign("earlier line");
  site.WriteUsers({User("ANNA", 0, Answers(2)), jane, User("BOB", 1, Answers(3))});
  const std::string before = site.UserFileBytes();

  const auto ends =
      RunNodes(site, {{site.Chain(c.caller), c.keys, {{"MORVANTI_TEST_FAULTS", c.faults}}}});

  EXPECT_EQ(ends[0].exit_code, c.exit_code);
  EXPECT_THAT(ends[0].err,
              StartsWith("Runtime error " + std::to_string(c.exit_code) + " at door/"));
  // Start-up wrote the same record again (same last-on date), so nothing
  // differs from before: the failed write left no trace.
  EXPECT_EQ(site.UserFileBytes(), before);

  // The next caller on a sound disk lands behind the three, whole.
  const auto next = RunNodes(site, {{site.Chain("NEWBIE"), "Q "}});
  ASSERT_EQ(next[0].exit_code, 0) << next[0].err;
  const std::string after = site.UserFileBytes();
  ASSERT_EQ(after.size(), 4 * datafiles::kUserRecordSize);
  EXPECT_EQ(after.substr(0, before.size()), before);
  EXPECT_EQ(site.Users()[3].Name.View(), "NEWBIE");
}

INSTANTIATE_TEST_SUITE_P(
    Saves, DiskFaults,
    ::testing::Values(FaultCase{"QuestionnaireSave", "JANE", "A" + Answers(9) + "Q ",
                                "write:MORVANTI.USR:101:skip=1", 101},
                      FaultCase{"RegistrySave", "JANE", RegistryKeys() + "Q ",
                                "write:MORVANTI.USR:101:skip=1", 101},
                      // A full disk takes 100 bytes of the new record and refuses the rest.
                      FaultCase{"FirstCallAppend", "NEWCOMER", "Q ",
                                "write:MORVANTI.USR:101:partial=100", 101},
                      FaultCase{"AppendThatFillsTheDiskToTheLastByte", "NEWCOMER", "Q ",
                                "write:MORVANTI.USR:101:partial=1285", 101},
                      FaultCase{"UserFileCannotBeOpened", "JANE", "Q ", "open:MORVANTI.USR:5", 5},
                      FaultCase{"WorkFileWrite", "JANE", "F  Q ", "write:MORVANTI.TMP:101", 101},
                      FaultCase{"WorkFileCreate", "JANE", "F  Q ", "create:MORVANTI.TMP:5", 5}),
    [](const auto& test) { return std::string(test.param.name); });

// A matching run that died on a full disk leaves its work file behind; the
// next run, on another node, takes it over and removes it.
TEST(DiskFaultsThenMatching, ALeftOverWorkFileDoesNotHoldTheNextRunBack) {
  Site site;
  site.program = test_support::Program("test-faults/morvanti-nc");
  site.WriteUsers({User("ANNA", 0, Answers(2)), User("JANE", 0, Answers(1))});
  const auto failed = RunNodes(
      site, {{site.Chain("JANE"), "F  Q ", {{"MORVANTI_TEST_FAULTS", "write:MORVANTI.TMP:101"}}}});
  ASSERT_EQ(failed[0].exit_code, 101);
  EXPECT_TRUE(std::filesystem::exists(site.Data(datafiles::kMatchFileName)));

  const auto next = RunNodes(site, {{site.Chain("ANNA"), "F  Q "}});
  ASSERT_EQ(next[0].exit_code, 0) << next[0].err;
  const auto female = ParseMatchLists(next[0].out).female;
  ASSERT_EQ(female.size(), 1U) << next[0].out;
  EXPECT_EQ(female[0].name, "JANE");
  EXPECT_FALSE(std::filesystem::exists(site.Data(datafiles::kMatchFileName)));
}

}  // namespace
}  // namespace reliability
