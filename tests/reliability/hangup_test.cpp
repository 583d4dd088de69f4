// A hang-up at every prompt of the console door, a real program on a
// pseudo-terminal: it ends with exit code 0 within a second and writes
// nothing the caller had not finished.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/reliability/hangup_cases.h"
#include "tests/support/terminals.h"

namespace reliability {
namespace {

using Clock = std::chrono::steady_clock;

class ConsoleHangUp : public ::testing::TestWithParam<HangUpCase> {};

// Reads until the door has been quiet for a while: it waits at its prompt.
std::string ReadUntilQuiet(test_support::PtySession& door) {
  std::string shown;
  for (;;) {
    const std::string fresh = door.ReadFor(150);
    if (fresh.empty()) return shown;
    shown += fresh;
  }
}

TEST_P(ConsoleHangUp, EndsAtOnceWithNothingWritten) {
  const HangUpCase& c = GetParam();
  Site site;
  WriteHangUpUsers(site);
  const std::string before = site.UserFileBytes();
  test_support::ProgramOptions options;
  options.args = {site.Chain(c.caller).string(), site.data().string()};
  test_support::PtySession door(site.program, options);
  ASSERT_TRUE(door.WaitFor("Command(")) << door.output();
  std::string shown = door.Take();
  if (!c.keys.empty()) shown.clear();  // what the keys lead to is what counts

  door.Send(c.keys);
  shown += ReadUntilQuiet(door);
  ASSERT_NE(shown.find(c.shown), std::string::npos) << shown;
  const auto hang_up = Clock::now();
  door.Close();
  const int exit_code = door.Wait(2000);
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - hang_up).count();

  EXPECT_EQ(exit_code, 0);
  EXPECT_LT(took, 1000);
  EXPECT_EQ(site.UserFileBytes(), before);
  EXPECT_FALSE(std::filesystem::exists(site.Data(datafiles::kMatchFileName)));
}

INSTANTIATE_TEST_SUITE_P(Prompts, ConsoleHangUp, ::testing::ValuesIn(HangUpCases()),
                         [](const auto& test) { return TestName(test.param); });

}  // namespace
}  // namespace reliability
