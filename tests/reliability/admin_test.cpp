// The sysop's user administration beside real console doors: a caller in the
// middle of the registry loses nothing, and nothing the tool changes is
// undone by the door.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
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

// Sysops delete stale lock files, and MORVANTI.LCK holds no data: with it
// removed, or another put in its place, under a door in a call, nothing
// moves the caller's record and nothing changes it.
TEST(AdministrationBesideDoors, ALockFileRemovedUnderADoorStillShowsIt) {
  Site site;
  site.WriteUsers(
      {User("ANNA", 0, Answers(1)), User("BERT", 1, Answers(2)), User("CORA", 0, Answers(3))});
  const std::string dir = site.data().string();
  ASSERT_EQ(Tool({"delete", dir, "1"}).exit_code, 0);
  Node cora(site, {.chain = site.Chain("CORA"), .keys = "Pline 0\r", .stays = true});
  ASSERT_TRUE(cora.WaitFor("Label 1: ")) << cora.out() << cora.err();

  test_support::WriteFile(site.Data("users.txt"), "[user]\nname: X\nsex: F\nnumber: 1\n");
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced" : "removed");
    std::filesystem::remove(site.Data("MORVANTI.LCK"));
    if (replaced) test_support::WriteFile(site.Data("MORVANTI.LCK"), "");
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"compact", dir},
          {"import", site.Data("users.txt").string(), dir}}) {
      const auto result = Tool(args);
      EXPECT_EQ(result.exit_code, 3) << args[0];
      EXPECT_THAT(result.err, HasSubstr("a door is running on " + dir + ": nothing written"));
      EXPECT_THAT(result.err, HasSubstr("MORVANTI.LCK was removed or replaced while it ran"));
    }
    const auto edit = Tool({"reset-registry", dir, "3"});
    EXPECT_EQ(edit.exit_code, 3);
    EXPECT_THAT(edit.err, HasSubstr("cannot tell whose record it holds: nothing written"));
  }

  std::string rest;
  for (int i = 1; i < datafiles::kPromptCount; ++i) rest += "line " + std::to_string(i) + "\r";
  cora.Send(rest + " Q ");
  cora.HangUp();
  ASSERT_EQ(cora.Finish(), 0) << cora.err();
  // With the call over, the records move, and the caller's registry with hers.
  const auto compacted = Tool({"compact", dir});
  EXPECT_EQ(compacted.exit_code, 0) << compacted.err;
  const auto users = site.Users();
  ASSERT_EQ(users.size(), 2U);
  EXPECT_EQ(users[0].Name.View(), "BERT");
  EXPECT_EQ(users[0].Info[0].View(), "");
  EXPECT_EQ(users[1].Name.View(), "CORA");
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    EXPECT_EQ(users[1].Info[i].View(), "line " + std::to_string(i));
  }
}

// A second tool at work is named as such, not taken for a door.
TEST(AdministrationBesideDoors, AnotherToolAtWorkIsNamed) {
  Site site;
  site.WriteUsers({User("ANNA", 0, Answers(1))});
  const std::string dir = site.data().string();
  dos::LockFile other_tool;  // holds what a replacing morvanti-pack holds
  ASSERT_EQ(other_tool.TryOpen(site.Data("MORVANTI.LCK").string()), dos::kOk);
  ASSERT_EQ(other_tool.TryLock(0, 1, dos::LockFile::LockKind::kExclusive), dos::kOk);
  const auto result = Tool({"compact", dir});
  EXPECT_EQ(result.exit_code, 3);
  EXPECT_THAT(result.err, HasSubstr("another morvanti-pack is replacing or compacting the user "
                                    "file of " +
                                    dir + ": nothing written"));
}

}  // namespace
}  // namespace reliability
