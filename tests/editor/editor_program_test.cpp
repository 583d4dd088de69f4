// The real morvanti-edit in a pseudo-terminal, its screen read through a
// terminal emulator as the sysop would see it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/support.h"

namespace {

using test_support::CallerScreen;
using test_support::PtySession;

// Feeds the program's output into `screen` until `text` shows on it.
bool WaitForScreen(PtySession& session, CallerScreen& screen, std::size_t& fed,
                   std::string_view text, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    session.ReadFor(20);
    screen.Feed(std::string_view(session.output()).substr(fed));
    fed = session.output().size();
    if (screen.Contains(text)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

// What the program left on the terminal's normal screen after curses gave
// the alternate one back.
std::string AfterAlternateScreen(const std::string& output) {
  const std::size_t left = output.rfind("\x1b[?1049l");
  return left == std::string::npos ? std::string() : output.substr(left);
}

class EditorProgram : public ::testing::Test {
 protected:
  test_support::ProgramOptions Options() const {
    test_support::ProgramOptions options;
    options.working_dir = dir_.path();
    options.env = {{"LANG", "C.UTF-8"}};
    return options;
  }
  std::string File(std::string_view name) const { return test_support::ReadFile(dir_ / name); }

  test_support::TempDir dir_;
};

TEST_F(EditorProgram, ShowsTheMenuInColourAndEditsAYesNoQuestion) {
  PtySession session(test_support::Program("morvanti-edit"), Options());
  CallerScreen screen(CallerScreen::Encoding::kUtf8);
  std::size_t fed = 0;
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "Command:")) << session.output();
  EXPECT_EQ(screen.Row(1), "Morvanti Edit v1.00  by the Morvanti developers");
  EXPECT_EQ(screen.Fg(1, 1), 15);  // bright white on red
  EXPECT_EQ(screen.Bg(1, 1), 4);
  EXPECT_EQ(screen.Row(3), "[M]ultiple choice questions");
  EXPECT_EQ(screen.Fg(2, 3), 9);   // light blue key
  EXPECT_EQ(screen.Fg(4, 3), 11);  // light cyan text
  EXPECT_EQ(screen.Bg(4, 3), 0);
  EXPECT_EQ(screen.Fg(1, 9), 14);  // yellow prompt
  EXPECT_EQ(screen.CursorRow(), 9);
  EXPECT_EQ(screen.CursorColumn(), 10);

  session.Send("y");
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "Change A-T or X to Exit:"));
  EXPECT_EQ(File("MORVANTI.KEY"), std::string(40 * 71, '\0'));
  session.Send("b");
  // The sysop's terminal sends UTF-8, and DEL for Backspace.
  session.Send(
      "Do you like \u00e9\u00e2x\x7f"
      "clairs?\r");
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "B> Do you like \u00e9\u00e2clairs?"));
  session.Send("x");
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "[Y]es/no questions"));
  std::string expected(40 * 71, '\0');
  const std::string text =
      "Do you like \x82\x83"
      "clairs?";  // é and â in code page 437
  expected[71] = static_cast<char>(text.size());
  expected.replace(72, text.size(), text);
  EXPECT_EQ(File("MORVANTI.KEY"), expected);

  session.Send("q");
  EXPECT_EQ(session.Wait(), 0);
  // The menu stays readable in the terminal after the end.
  CallerScreen after(CallerScreen::Encoding::kUtf8);
  after.Feed(AfterAlternateScreen(session.output()));
  EXPECT_TRUE(after.Contains("Morvanti Edit v1.00")) << after.Text();
  EXPECT_TRUE(after.Contains("[Y]es/no questions"));
}

TEST_F(EditorProgram, LeavesTheCreateErrorReadableOnTheTerminal) {
  auto options = Options();
  options.env["MORVANTI_TEST_FAULTS"] = "open:MORVANTI.MC:5,create:MORVANTI.MC:5";
  PtySession session(test_support::Program("morvanti-edit"), options);
  CallerScreen screen(CallerScreen::Encoding::kUtf8);
  std::size_t fed = 0;
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "Command:"));
  session.Send("m");
  EXPECT_EQ(session.Wait(), 0);
  CallerScreen after(CallerScreen::Encoding::kUtf8);
  after.Feed(AfterAlternateScreen(session.output()));
  EXPECT_EQ(after.Row(10), "MORVANTI.MC not found.  Creating....");
  EXPECT_EQ(after.Fg(1, 10), 13);
  EXPECT_EQ(after.Row(11), "ERROR: Unable to create MORVANTI.MC");
  EXPECT_EQ(after.Fg(1, 11), 4);
  EXPECT_TRUE(after.Blink(1, 11));
}

TEST_F(EditorProgram, CtrlCOnTheTerminalIsCtrlBreak) {
  PtySession session(test_support::Program("morvanti-edit"), Options());
  CallerScreen screen(CallerScreen::Encoding::kUtf8);
  std::size_t fed = 0;
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "Command:"));
  session.Send("\x03");
  EXPECT_EQ(session.Wait(), 255);
  CallerScreen after(CallerScreen::Encoding::kUtf8);
  after.Feed(AfterAlternateScreen(session.output()));
  EXPECT_EQ(after.Row(9), "Command: ^C");
}

TEST_F(EditorProgram, EndingSignalsGiveTheTerminalBack) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT}) {
    PtySession session(test_support::Program("morvanti-edit"), Options());
    CallerScreen screen(CallerScreen::Encoding::kUtf8);
    std::size_t fed = 0;
    ASSERT_TRUE(WaitForScreen(session, screen, fed, "Command:"));
    kill(session.pid(), signal_number);
    // SIGINT is Ctrl-Break while break checking is on.
    EXPECT_EQ(session.Wait(), signal_number == SIGINT ? 255 : 128 + signal_number);
    CallerScreen after(CallerScreen::Encoding::kUtf8);
    after.Feed(AfterAlternateScreen(session.output()));
    EXPECT_EQ(after.Row(1), "Morvanti Edit v1.00  by the Morvanti developers") << signal_number;
  }
}

TEST_F(EditorProgram, TheRunTimeErrorReportFollowsTheRestoredScreen) {
  test_support::WriteFile(dir_ / "MORVANTI.MC", std::string(3 * 1533, '\0'));
  PtySession session(test_support::Program("morvanti-edit"), Options());
  CallerScreen screen(CallerScreen::Encoding::kUtf8);
  std::size_t fed = 0;
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "Command:"));
  session.Send("m");
  ASSERT_TRUE(WaitForScreen(session, screen, fed, "Command [? for Help]:"));
  session.Send("<");  // question 60 is not in the file
  EXPECT_EQ(session.Wait(), 100);
  const std::string after = AfterAlternateScreen(session.output());
  EXPECT_NE(after.find("Runtime error 100 at "), std::string::npos) << after;
}

}  // namespace
