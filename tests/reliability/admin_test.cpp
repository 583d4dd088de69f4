// The sysop's user administration beside real console doors: a caller in the
// middle of the registry loses nothing, and nothing the tool changes is
// undone by the door.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/reliability/site.h"
#include "tests/support/records.h"
#include "tests/support/support.h"

namespace reliability {
namespace {

using ::testing::HasSubstr;

test_support::RunResult Tool(const std::vector<std::string>& args) {
  test_support::ProgramOptions options;
  options.args = args;
  return test_support::RunWithPipes(test_support::Program("morvanti-pack"), options, "");
}

TEST(AdministrationBesideDoors, ARegistryInProgressLosesNothing) {
  Site site;
  site.WriteUsers(
      {User("ANNA", 0, Answers(1)), User("BERT", 1, Answers(2)), User("CORA", 0, Answers(3))});
  const std::string dir = site.data().string();
  Node anna(site, {.chain = site.Chain("ANNA"), .keys = "Pline 0\rline 1\r", .stays = true});
  ASSERT_TRUE(anna.WaitFor("Label 2: ")) << anna.out() << anna.err();

  // The caller's own record is the door's until the call ends: it would
  // write its copy back over any change.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"reset-answers", dir, "1"},
                                               {"delete", dir, "1"},
                                               {"set-alias", dir, "1", "ANNE"}}) {
    const auto result = Tool(args);
    EXPECT_EQ(result.exit_code, 3) << args[0];
    EXPECT_THAT(result.err, HasSubstr("user 1 (ANNA) is in the door now: nothing written"));
  }
  // Records move only while no door runs.
  test_support::WriteFile(site.Data("users.txt"), "[user]\nname: X\nsex: F\nnumber: 1\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"compact", dir},
        {"import", site.Data("users.txt").string(), dir},
        {"users", site.Data("users.txt").string(), dir, "--force"}}) {
    const auto result = Tool(args);
    EXPECT_EQ(result.exit_code, 3) << args[0];
    EXPECT_THAT(result.err, HasSubstr("a door is running on " + dir + ": nothing written"));
  }
  // Other users' records change at once, and the door reads them as changed.
  EXPECT_EQ(Tool({"delete", dir, "2"}).exit_code, 0);
  EXPECT_EQ(Tool({"set-sex", dir, "3", "M"}).exit_code, 0);
  const auto list = Tool({"list", dir});
  EXPECT_EQ(list.exit_code, 0) << list.err;
  EXPECT_THAT(list.out, HasSubstr("     2  (deleted)\n"));
  EXPECT_EQ(Tool({"bulletin", dir, site.Data("B.TXT").string()}).exit_code, 0);

  std::string rest;
  for (int i = 2; i < datafiles::kPromptCount; ++i) rest += "line " + std::to_string(i) + "\r";
  anna.Send(rest + "U");
  ASSERT_TRUE(anna.WaitFor("CORA")) << anna.out();
  EXPECT_THAT(anna.out(), ::testing::Not(HasSubstr("BERT")));
  anna.Send(" Q ");
  anna.HangUp();
  ASSERT_EQ(anna.Finish(), 0) << anna.err();

  auto users = site.Users();
  ASSERT_EQ(users.size(), 3U);
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    EXPECT_EQ(users[0].Info[i].View(), "line " + std::to_string(i));
  }
  EXPECT_EQ(users[0].Answers.View(), Answers(1));
  EXPECT_EQ(test_support::Encoded(users[1]), std::string(datafiles::kUserRecordSize, '\0'));
  EXPECT_EQ(users[2].Male, 1);

  // With the call over: the caller's record can change, and the deleted
  // record goes. A deleted user who calls again is a new user.
  EXPECT_EQ(Tool({"reset-answers", dir, "1"}).exit_code, 0);
  const auto compacted = Tool({"compact", dir});
  EXPECT_EQ(compacted.exit_code, 0) << compacted.err;
  EXPECT_EQ(RunNodes(site, {{site.Chain("BERT"), "Q "}})[0].exit_code, 0);
  users = site.Users();
  ASSERT_EQ(users.size(), 3U);
  EXPECT_EQ(users[0].Name.View(), "ANNA");
  EXPECT_TRUE(users[0].Answers.Empty());
  EXPECT_EQ(users[1].Name.View(), "CORA");
  EXPECT_EQ(users[2].Name.View(), "BERT");
  EXPECT_TRUE(users[2].Answers.Empty());
}

}  // namespace
}  // namespace reliability
