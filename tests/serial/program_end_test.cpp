// Every way the program ends gives the hardware back, in a real program
// whose COM1 is a pseudo-terminal named by MORVANTI_COM1.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/terminals.h"

namespace {

test_support::RunResult RunHelper(const std::string& mode) {
  test_support::PtyPair line;
  test_support::ProgramOptions options;
  options.args = {mode};
  options.env = {{"MORVANTI_COM1", line.slave_path}};
  return test_support::RunWithPipes(PROGRAM_END_HELPER, options, "");
}

TEST(ProgramEnd, EveryEndRestoresMcrIerTheMaskBitAndTheVector) {
  struct Case {
    const char* mode;
    int exit_code;
    const char* report;  // on standard error
  };
  const Case cases[] = {
      {"normal", 0, ""},
      {"halt", 3, ""},
      {"error", 201, "Runtime error 201 at "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    const test_support::RunResult run = RunHelper(c.mode);
    EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
    // The timer's mask bit, set while the door ran, stays set; IRQ 4 masked again.
    EXPECT_NE(run.out.find("MCR=01 IER=05 MASK=B9 VECTOR=bbs"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find(c.report), std::string::npos) << run.err;
  }
}

TEST(ProgramEnd, AProgramThatNeverOpenedThePortEndsWithoutTouchingIt) {
  const test_support::RunResult run = RunHelper("never");
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("MCR=01 IER=05 MASK=B8 VECTOR=bbs ACCESSES=0"), std::string::npos)
      << run.out;
}

}  // namespace
