// The door killed outright (SIGKILL, as a BBS or the system may do) at
// random moments of its sessions, again and again over one data directory:
// the user file keeps whole records, and every caller it had is found.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/reliability/site.h"

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;

bool WholeAnswers(std::string_view answers) {
  if (answers.empty()) return true;
  if (answers.size() != 100) return false;
  for (std::size_t p = 0; p < 100; ++p) {
    const char c = answers[p];
    const bool ok = p < 60   ? (c >= 'A' && c <= 'E')
                    : p < 80 ? (c == 'Y' || c == 'N')
                             : (c >= '1' && c <= '5');
    if (!ok) return false;
  }
  return true;
}

TEST(Kills, TwoHundredKilledSessionsLoseNoCallerAndNoRecord) {
  constexpr unsigned kSeed = 20261222;
  std::cout << "random seed " << kSeed << "\n";
  std::mt19937 random(kSeed);
  Site site;

  // A whole session: questionnaire, registry, matching, the user list, quit.
  std::string registry = "P";
  for (int i = 0; i < 20; ++i) registry += "line " + std::to_string(i) + "\r";
  const auto session_keys = [&](int seed) { return "A" + Answers(seed) + registry + "F  U Q "; };

  // How long a whole session takes here, so that the kills fall all over it.
  const auto timed_start = Clock::now();
  ASSERT_EQ(RunNodes(site, {{site.Chain("TIMER"), session_keys(0)}})[0].exit_code, 0);
  const auto session_us =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - timed_start).count();
  std::uniform_int_distribution<long long> kill_after(0, session_us * 5 / 4);
  std::cout << "a whole session takes " << session_us << " us\n";

  std::set<std::string> known = {"TIMER"};
  std::set<std::string> pool = {"TIMER"};
  int partial_tails = 0;
  for (int round = 0; round < 200; ++round) {
    SCOPED_TRACE(round);
    // Every third call is by someone who has called before.
    std::string name = "CALLER " + std::to_string(round);
    if (round % 3 == 2) {
      auto it = known.begin();
      std::advance(it, static_cast<long>(random() % known.size()));
      name = *it;
    }
    pool.insert(name);
    Node node(site, {site.Chain(name, round % 2 == 0), session_keys(round)});
    node.Pump(Clock::now() + std::chrono::microseconds(kill_after(random)));
    node.Kill();
    // The menu is drawn only after start-up has written the caller's record.
    if (node.out().find("Command(") != std::string::npos) known.insert(name);

    const std::string bytes = site.UserFileBytes();
    if (bytes.size() % datafiles::kUserRecordSize != 0) ++partial_tails;
    std::set<std::string> on_file;
    for (const auto& user : site.Users()) {
      const std::string user_name = user.Name.Str();
      ASSERT_TRUE(pool.count(user_name)) << "a record no caller made: " << user_name;
      ASSERT_TRUE(on_file.insert(user_name).second) << "two records for " << user_name;
      ASSERT_TRUE(WholeAnswers(user.Answers.View())) << user_name;
    }
    for (const std::string& caller : known) ASSERT_TRUE(on_file.count(caller)) << caller << " lost";
  }
  std::cout << known.size() << " callers on file, " << partial_tails
            << " kills left a partial record at the end\n";

  // A last caller on an undisturbed node puts the file right again.
  ASSERT_EQ(RunNodes(site, {{site.Chain("LAST ONE"), "Q "}})[0].exit_code, 0);
  EXPECT_EQ(site.UserFileBytes().size() % datafiles::kUserRecordSize, 0U);
  // A caller killed between the write and the menu is on file unseen.
  EXPECT_GE(site.Users().size(), known.size() + 1);
}

}  // namespace
}  // namespace reliability
