// RunWithPipes on Windows, which every test of a real program stands on: the
// arguments must arrive as given, both streams and the exit code come back,
// and a program that never ends is ended with what it started.
#include <gtest/gtest.h>

#include <chrono>

#include "tests/support/support.h"

namespace {

TEST(RunWithPipes, PassesArgumentsAsGivenAndCapturesBothStreams) {
  test_support::ProgramOptions options;
  options.args = {"plain", "two words", "a \"quote\"", "ends in \\", "C:\\dir\\", ""};
  options.env = {{"PROBE_EXIT", "3"}};
  const auto result = test_support::RunWithPipes(RUN_PROBE, options, "abc");
  EXPECT_EQ(result.out, "plain\r\ntwo words\r\na \"quote\"\r\nends in \\\r\nC:\\dir\\\r\n\r\nabc");
  EXPECT_EQ(result.err, "oops");
  EXPECT_EQ(result.exit_code, 3);
}

TEST(RunWithPipes, EndsAProgramThatOutlivesItsTimeWithWhatItStarted) {
  test_support::ProgramOptions options;
  options.args = {"hang"};
  const auto start = std::chrono::steady_clock::now();
  const auto result = test_support::RunWithPipes(RUN_PROBE, options, "", 500);
  EXPECT_EQ(result.exit_code, -1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(TempDir, IsANewDirectoryRemovedWithItsFiles) {
  std::filesystem::path kept;
  {
    test_support::TempDir dir;
    test_support::TempDir other;
    kept = dir.path();
    EXPECT_NE(dir.path(), other.path());
    test_support::WriteFile(dir / "A.BIN", std::string("\r\n\x1a\0", 4));
    EXPECT_EQ(test_support::ReadFile(dir / "A.BIN"), std::string("\r\n\x1a\0", 4));
  }
  EXPECT_FALSE(std::filesystem::exists(kept));
}

}  // namespace
