// The real morvanti-edit in a pseudo-terminal, its screen read through a
// terminal emulator as the sysop would see it.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <string>

#include "tests/support/terminals.h"

namespace {

using test_support::CallerScreen;
using test_support::PtySession;

// What the program left on the terminal's normal screen after curses gave
// the alternate one back.
std::string AfterAlternateScreen(const std::string& output) {
  const std::size_t left = output.rfind("\x1b[?1049l");
  return left == std::string::npos ? std::string() : output.substr(left);
}

// The program in its terminal, and the sysop's screen that its output is
// fed into.
struct EditorSession {
  explicit EditorSession(const test_support::ProgramOptions& options,
                         std::string_view program = "morvanti-edit")
      : session(test_support::Program(program), options) {}

  // Until `text` shows on the screen.
  bool WaitFor(std::string_view text, int timeout_ms = 5000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
      session.ReadFor(20);
      screen.Feed(std::string_view(session.output()).substr(fed));
      fed = session.output().size();
      if (screen.Contains(text)) return true;
      if (std::chrono::steady_clock::now() >= deadline) return false;
    }
  }

  // Until the program ends: its exit code, with what it left on the
  // terminal's normal screen fed into `left`.
  int WaitForEnd(CallerScreen& left) {
    const int exit_code = session.Wait();
    left.Feed(AfterAlternateScreen(session.output()));
    return exit_code;
  }

  PtySession session;
  CallerScreen screen{CallerScreen::Encoding::kUtf8};
  std::size_t fed = 0;
};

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
  EditorSession run(Options());
  ASSERT_TRUE(run.WaitFor("Command:")) << run.session.output();
  auto& session = run.session;
  const CallerScreen& screen = run.screen;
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
  ASSERT_TRUE(run.WaitFor("Change A-T or X to Exit:"));
  EXPECT_EQ(File("MORVANTI.KEY"), std::string(40 * 71, '\0'));
  session.Send("b");
  // The sysop's terminal sends UTF-8, and DEL for Backspace.
  session.Send(
      "Do you like \u00e9\u00e2x\x7f"
      "clairs?\r");
  ASSERT_TRUE(run.WaitFor("B> Do you like \u00e9\u00e2clairs?"));
  session.Send("x");
  ASSERT_TRUE(run.WaitFor("[Y]es/no questions"));
  std::string expected(40 * 71, '\0');
  const std::string text =
      "Do you like \x82\x83"
      "clairs?";  // é and â in code page 437
  expected[71] = static_cast<char>(text.size());
  expected.replace(72, text.size(), text);
  EXPECT_EQ(File("MORVANTI.KEY"), expected);

  session.Send("q");
  // The menu stays readable in the terminal after the end.
  CallerScreen after(CallerScreen::Encoding::kUtf8);
  EXPECT_EQ(run.WaitForEnd(after), 0);
  EXPECT_TRUE(after.Contains("Morvanti Edit v1.00")) << after.Text();
  EXPECT_TRUE(after.Contains("[Y]es/no questions"));
}

// Terminals of eight colours (terminfo colors#8, pairs#64) show a bright
// foreground as bold on its dark twin; the menu is in colour all the same.
TEST_F(EditorProgram, ShowsTheMenuInColourOnEightColourTerminals) {
  for (const char* term : {"xterm", "linux"}) {
    SCOPED_TRACE(term);
    auto options = Options();
    options.term = term;
    EditorSession run(options);
    ASSERT_TRUE(run.WaitFor("Command:")) << run.session.output();
    const CallerScreen& screen = run.screen;
    struct Expected {
      int column, row, fg, bg;
      bool bold;
    };
    for (const Expected& cell : {
             Expected{1, 1, 7, 4, true},  // title: bright white on red
             Expected{2, 3, 1, 0, true},  // key: light blue
             Expected{4, 3, 3, 0, true},  // text: light cyan
             Expected{1, 9, 6, 0, true},  // prompt: yellow
         }) {
      EXPECT_EQ(screen.Fg(cell.column, cell.row), cell.fg) << cell.column << "," << cell.row;
      EXPECT_EQ(screen.Bg(cell.column, cell.row), cell.bg) << cell.column << "," << cell.row;
      EXPECT_EQ(screen.Bold(cell.column, cell.row), cell.bold) << cell.column << "," << cell.row;
    }
    run.session.Send("q");
    EXPECT_EQ(run.session.Wait(), 0);
  }
}

TEST_F(EditorProgram, WithoutATerminalItSaysSoAndEnds) {
  const auto result =
      test_support::RunWithPipes(test_support::Program("morvanti-edit"), Options(), "q", 5000);
  EXPECT_EQ(result.exit_code, 1);
  EXPECT_NE(result.err.find("morvanti-edit: needs a terminal"), std::string::npos) << result.err;
  EXPECT_EQ(File("MORVANTI.MC"), "");
}

// Row 25 holds the multiple-choice editor's input line: on a smaller
// terminal the editor waits until the window has grown, or the sysop quits.
TEST_F(EditorProgram, WaitsForATerminalOf80By25) {
  for (const bool grows : {true, false}) {
    auto options = Options();
    options.rows = 24;
    EditorSession run(options);
    ASSERT_TRUE(run.WaitFor("the screen needs 80 x 25.")) << run.session.output();
    EXPECT_TRUE(run.screen.Contains("This terminal is 80 x 24;"));
    if (grows) {
      run.session.Resize(25, 80);
      ASSERT_TRUE(run.WaitFor("Command:")) << run.session.output();
      run.session.Send("q");
      EXPECT_EQ(run.session.Wait(), 0);
    } else {
      run.session.Send("q");
      EXPECT_EQ(run.session.Wait(), 1);
      EXPECT_NE(run.session.output().find("smaller than 80 x 25"), std::string::npos);
    }
  }
}

TEST_F(EditorProgram, LeavesTheCreateErrorReadableOnTheTerminal) {
  auto options = Options();
  options.env["MORVANTI_TEST_FAULTS"] = "open:MORVANTI.MC:5,create:MORVANTI.MC:5";
  EditorSession run(options, "test-faults/morvanti-edit");
  ASSERT_TRUE(run.WaitFor("Command:"));
  run.session.Send("m");
  CallerScreen after(CallerScreen::Encoding::kUtf8);
  EXPECT_EQ(run.WaitForEnd(after), 0);
  EXPECT_EQ(after.Row(10), "MORVANTI.MC not found.  Creating....");
  EXPECT_EQ(after.Fg(1, 10), 13);
  EXPECT_EQ(after.Row(11), "ERROR: Unable to create MORVANTI.MC");
  EXPECT_EQ(after.Fg(1, 11), 4);
  EXPECT_TRUE(after.Blink(1, 11));
}

// The fault seam is for the tests' copies only: the program as installed
// takes no faults from its environment.
TEST_F(EditorProgram, TheInstalledProgramIgnoresInjectedFaults) {
  auto options = Options();
  options.env["MORVANTI_TEST_FAULTS"] = "open:MORVANTI.MC:5,create:MORVANTI.MC:5";
  EditorSession run(options);
  ASSERT_TRUE(run.WaitFor("Command:"));
  run.session.Send("m");
  ASSERT_TRUE(run.WaitFor("Command [? for Help]:")) << run.screen.Text();
  EXPECT_EQ(File("MORVANTI.MC").size(), 60u * 1533);
  run.session.Send("xq");
  EXPECT_EQ(run.session.Wait(), 0);
}

TEST_F(EditorProgram, CtrlCOnTheTerminalIsCtrlBreak) {
  EditorSession run(Options());
  ASSERT_TRUE(run.WaitFor("Command:"));
  run.session.Send("\x03");
  CallerScreen after(CallerScreen::Encoding::kUtf8);
  EXPECT_EQ(run.WaitForEnd(after), 255);
  EXPECT_EQ(after.Row(9), "Command: ^C");
}

TEST_F(EditorProgram, EndingSignalsGiveTheTerminalBack) {
  for (const int signal_number : {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGUSR1, SIGALRM}) {
    EditorSession run(Options());
    ASSERT_TRUE(run.WaitFor("Command:"));
    kill(run.session.pid(), signal_number);
    // SIGINT is Ctrl-Break while break checking is on.
    CallerScreen after(CallerScreen::Encoding::kUtf8);
    EXPECT_EQ(run.WaitForEnd(after), signal_number == SIGINT ? 255 : 128 + signal_number);
    EXPECT_EQ(after.Row(1), "Morvanti Edit v1.00  by the Morvanti developers") << signal_number;
  }
}

TEST_F(EditorProgram, TheRunTimeErrorReportFollowsTheRestoredScreen) {
  test_support::WriteFile(dir_ / "MORVANTI.MC", std::string(3 * 1533, '\0'));
  EditorSession run(Options());
  ASSERT_TRUE(run.WaitFor("Command:"));
  auto& session = run.session;
  session.Send("m");
  ASSERT_TRUE(run.WaitFor("Command [? for Help]:"));
  session.Send("<");  // question 60 is not in the file
  EXPECT_EQ(session.Wait(), 100);
  const std::string after = AfterAlternateScreen(session.output());
  EXPECT_NE(after.find("Runtime error 100 at "), std::string::npos) << after;
}

}  // namespace
