// The caller's screen must read colours and form feeds the way a BBS
// caller's terminal shows them, or every end-to-end test built on it lies.
#include <gtest/gtest.h>

#include "tests/support/terminals.h"

using test_support::CallerScreen;

TEST(CallerScreen, ReadsPcColoursAndClearsOnFormFeed) {
  CallerScreen screen;
  screen.Feed("old text\x0c");
  EXPECT_EQ(screen.Row(1), "");
  screen.Feed("\x1b[31;47mRed\x1b[37;40m\r\n\x1b[34;40mB");
  EXPECT_EQ(screen.Row(1), "Red");
  EXPECT_EQ(screen.Fg(1, 1), 4);  // ANSI red is PC colour 4
  EXPECT_EQ(screen.Bg(1, 1), 7);
  EXPECT_EQ(screen.Fg(1, 2), 1);  // ANSI blue is PC colour 1
  EXPECT_EQ(screen.CursorRow(), 2);
  EXPECT_EQ(screen.CursorColumn(), 2);
}

TEST(CallerScreen, ShowsCodePage437Glyphs) {
  CallerScreen screen;
  screen.Feed("\xc9\xcd\xbb");  // box-drawing corners and line
  EXPECT_EQ(screen.Row(1), "\u2554\u2550\u2557");
}

TEST(PtySession, RunsAProgramInACookedTerminal) {
  test_support::ProgramOptions options;
  options.args = {"-c", "stty -a | grep -o ' echo ' ; read line; echo got:$line"};
  test_support::PtySession session("/bin/sh", options);
  ASSERT_TRUE(session.WaitFor("echo"));
  session.Send("hello\r");
  EXPECT_TRUE(session.WaitFor("got:hello"));
  EXPECT_EQ(session.Wait(), 0);
}

TEST(RunWithPipes, CapturesBothStreamsAndTheExitCode) {
  test_support::ProgramOptions options;
  options.args = {"-c", "cat; echo oops >&2; exit 3"};
  auto result = test_support::RunWithPipes("/bin/sh", options, "abc");
  EXPECT_EQ(result.out, "abc");
  EXPECT_EQ(result.err, "oops\n");
  EXPECT_EQ(result.exit_code, 3);
}
