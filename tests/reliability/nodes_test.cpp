// Several nodes of a BBS over one data directory: real console doors
// started at the same moment.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/reliability/site.h"

namespace reliability {
namespace {

using ::testing::UnorderedElementsAreArray;

std::multiset<std::string> NamesOf(const std::vector<datafiles::UserRecord>& users) {
  std::multiset<std::string> names;
  for (const auto& user : users) names.insert(user.Name.Str());
  return names;
}

// The nodes start together; while the test holds the user file they all
// reach start-up and wait, and then go on at once.
std::vector<NodeEnd> RunGated(Site& site, const std::vector<NodeCall>& calls) {
  dos::RecordFile gate;
  gate.Open(site.Data(datafiles::kUserFileName).string(), datafiles::kUserRecordSize);
  gate.Lock(0, 0, dos::RecordFile::LockKind::kExclusive);
  std::vector<std::unique_ptr<Node>> nodes;
  std::vector<Node*> running;
  for (const NodeCall& call : calls) {
    nodes.push_back(std::make_unique<Node>(site, call));
    running.push_back(nodes.back().get());
  }
  Node::PumpAll(running, 300);
  gate.Close();
  std::vector<NodeEnd> ends;
  for (auto& node : nodes) {
    const int code = node->Finish();
    ends.push_back({code, node->out(), node->err()});
  }
  return ends;
}

void ExpectAllEndedWell(const std::vector<NodeEnd>& ends) {
  for (const NodeEnd& end : ends) EXPECT_EQ(end.exit_code, 0) << end.err;
}

TEST(SeveralNodes, FirstCallsAtTheSameMomentAllLand) {
  Site site;
  std::multiset<std::string> expected;
  for (int round = 0; round < 4; ++round) {
    std::vector<NodeCall> calls;
    calls.reserve(8);
    for (int i = 0; i < 8; ++i) {
      const std::string name = "NODE " + std::to_string(round) + "-" + std::to_string(i);
      expected.insert(name);
      calls.push_back({site.Chain(name), "Q "});
    }
    // The first round finds no user file at all: each node may be the one
    // that creates it.
    const auto ends = round == 0 ? RunNodes(site, calls) : RunGated(site, calls);
    SCOPED_TRACE(round);
    ExpectAllEndedWell(ends);
    EXPECT_EQ(site.UserFileBytes().size() % datafiles::kUserRecordSize, 0U);
  }
  EXPECT_THAT(NamesOf(site.Users()), UnorderedElementsAreArray(expected));
}

TEST(SeveralNodes, OneCallerOnSeveralNodesAtOnceHasOneRecord) {
  Site site;
  site.WriteUsers({User("ANNA", 0, Answers(1))});
  std::vector<NodeCall> calls;
  calls.reserve(6);
  for (int i = 0; i < 6; ++i) calls.push_back({site.Chain("TWICE"), "Q "});
  ExpectAllEndedWell(RunGated(site, calls));
  EXPECT_THAT(NamesOf(site.Users()), UnorderedElementsAreArray({"ANNA", "TWICE"}));
}

// Matching on every node at once: each run waits its turn for the work
// file, each list holds every other answered user once, and no work file
// is left.
TEST(SeveralNodes, MatchingRunsOneAtATimeAndEveryListIsComplete) {
  Site site;
  std::vector<datafiles::UserRecord> users;
  users.reserve(31);
  for (int i = 0; i < 30; ++i) {
    users.push_back(
        User("USER " + std::to_string(i), static_cast<std::uint8_t>(i % 2), Answers(i)));
  }
  users.push_back(User("NOT ANSWERED", 0, ""));
  site.WriteUsers(users);
  std::vector<NodeCall> calls;
  calls.reserve(8);
  for (int i = 0; i < 8; ++i) calls.push_back({site.Chain("USER " + std::to_string(i)), "F  Q "});

  const auto ends = RunNodes(site, calls);

  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(ends[i].exit_code, 0) << ends[i].err;
    const MatchLists lists = ParseMatchLists(ends[i].out);
    ASSERT_TRUE(lists.shown);
    std::multiset<std::string> listed;
    for (const auto& list : {lists.female, lists.male}) {
      for (const Match& match : list) listed.insert(match.name);
    }
    std::multiset<std::string> others;
    for (int j = 0; j < 30; ++j) {
      if (j != i) others.insert("USER " + std::to_string(j));
    }
    EXPECT_EQ(listed, others);
  }
  EXPECT_FALSE(std::filesystem::exists(site.Data(datafiles::kMatchFileName)));
  EXPECT_EQ(site.Users().size(), 31U);
}

// A caller reading the lists holds up nobody: while the first node waits at
// its female list, matching on a second node runs to its end, and the work
// file is gone once both have ended.
TEST(SeveralNodes, ACallerReadingTheListsHoldsUpNoOtherNode) {
  Site site;
  site.WriteUsers(
      {User("ANNA", 0, Answers(1)), User("BERT", 1, Answers(2)), User("CORA", 0, Answers(3))});
  Node reader(site, {.chain = site.Chain("ANNA"), .keys = "F", .stays = true});
  ASSERT_TRUE(reader.WaitFor("(Pause)")) << reader.out() << reader.err();

  const auto ends = RunNodes(site, {{site.Chain("BERT"), "F  Q "}}, 10000);
  ASSERT_EQ(ends[0].exit_code, 0) << "the second node waited for the first caller";
  const MatchLists second = ParseMatchLists(ends[0].out);
  EXPECT_EQ(second.female.size(), 2U);

  reader.Send("  Q ");
  reader.HangUp();
  ASSERT_EQ(reader.Finish(), 0) << reader.err();
  const MatchLists first = ParseMatchLists(reader.out());
  ASSERT_TRUE(first.shown);
  EXPECT_EQ(first.female.size(), 1U);
  EXPECT_EQ(first.male.size(), 1U);
  EXPECT_FALSE(std::filesystem::exists(site.Data(datafiles::kMatchFileName)));
}

// One caller on two nodes (or two aliases whose first 30 characters are the
// same, so that they share a record). The first node waits at the menu
// while the second saves one part of the record and ends; then the first
// saves the other part. Both parts are in the record: a save changes only
// what its command changed, in the record as the file holds it then.
struct SharedRecordCase {
  const char* name;
  std::string first_alias;
  std::string second_alias;
  bool second_answers;  // else the second fills the registry, the first answers
};
void PrintTo(const SharedRecordCase& c, std::ostream* out) {
  *out << c.name;
}

class SharedRecord : public ::testing::TestWithParam<SharedRecordCase> {};

TEST_P(SharedRecord, TwoNodesSavingTheirOwnPartsLoseNeither) {
  const SharedRecordCase& c = GetParam();
  Site site;
  site.WriteUsers({User("ANNA", 0, Answers(1))});
  const std::string answers = Answers(7);
  const std::string answer_keys = "A" + answers;
  const std::string registry_keys = RegistryKeys("MINE ");

  Node first(site, {.chain = site.Chain(c.first_alias), .keys = "", .stays = true});
  ASSERT_TRUE(first.WaitFor("Command(")) << first.out() << first.err();
  const auto second = RunNodes(site, {{site.Chain(c.second_alias),
                                       (c.second_answers ? answer_keys : registry_keys) + "Q "}});
  ASSERT_EQ(second[0].exit_code, 0) << second[0].err;
  first.Send((c.second_answers ? registry_keys : answer_keys) + "Q ");
  first.HangUp();
  ASSERT_EQ(first.Finish(), 0) << first.err();

  const auto users = site.Users();
  ASSERT_EQ(users.size(), 2U);
  EXPECT_EQ(users[1].Name.Str(), c.first_alias.substr(0, 30));
  EXPECT_EQ(users[1].Answers.Str(), answers);
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    EXPECT_EQ(users[1].Info[i].Str(), "MINE " + std::to_string(i)) << i;
  }
  EXPECT_EQ(users[0].Answers.Str(), Answers(1));  // nobody else's record is touched
}

const std::string kLongAlias = "A NAME OF EXACTLY THIRTY CHARS";

INSTANTIATE_TEST_SUITE_P(Saves, SharedRecord,
                         ::testing::Values(SharedRecordCase{"AnswersOnTheOtherNodeThenRegistry",
                                                            "SAMEUSER", "SAMEUSER", true},
                                           SharedRecordCase{"RegistryOnTheOtherNodeThenAnswers",
                                                            "SAMEUSER", "SAMEUSER", false},
                                           SharedRecordCase{"AliasesSharingTheirFirst30",
                                                            kLongAlias + " ONE",
                                                            kLongAlias + " TWO", true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace reliability
