// The terminal through the serial model wired to a real pseudo-terminal, the
// way a BBS hands the door its modem line: the caller's screen is a terminal
// emulator reading the far end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "door/terminal.h"
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_serial/pc_serial.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/terminals.h"
#include "tests/terminal/program_run.h"

namespace {

// Reads the far end until the caller's screen shows `text`.
bool CallerSees(const test_support::PtyPair& line, test_support::CallerScreen& screen,
                const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!screen.Contains(text) && std::chrono::steady_clock::now() < deadline) {
    screen.Feed(line.ReadFor(50));
  }
  return screen.Contains(text);
}

TEST(SerialLineOnAPty, ColouredTextArrivesKeysComeBackAndHangUpEndsTheCall) {
  test_support::PtyPair line;
  ASSERT_EQ(setenv("MORVANTI_COM1", line.slave_path.c_str(), 1), 0);
  pc::ResetConsoleForTesting();
  pc::MachineStart();

  test_support::TempDir dir;
  test_support::WriteFile(dir / "CHAIN.TXT", terminal_test::ChainFile({{2, "Pty Caller"}}));
  lines::ComPortLine serial_line(1);
  lines::PcScreen local_screen;
  door::Terminal terminal(door::kSerialEdition, serial_line, &local_screen);
  door::Terminal* term = &terminal;
  const terminal_test::ProgramEnd end =
      terminal_test::RunAsProgram({(dir / "CHAIN.TXT").string(), "1"}, [&line, term] {
        terminal_test::OpenCall(*term);
        ASSERT_FALSE(term->LocalMode()) << "no carrier on the pty line";

        test_support::CallerScreen screen;
        term->ClearScreen();
        term->SetColor(14, 1);
        term->Print("Welcome");
        term->NewLine();
        term->Print(
            "\x03"
            "4red \x03"
            "2green");
        ASSERT_TRUE(CallerSees(line, screen, "green"));
        EXPECT_EQ(screen.Row(1), "Welcome");
        EXPECT_EQ(screen.Fg(1, 1), 6);  // yellow goes out without intensity: brown
        EXPECT_EQ(screen.Bg(1, 1), 1);
        EXPECT_EQ(screen.Row(2), "red green");
        EXPECT_EQ(screen.Fg(1, 2), 4);
        EXPECT_EQ(screen.Fg(5, 2), 2);
        EXPECT_EQ(pc::Screen().RowText(2).substr(0, 9), "red green");  // mirrored locally

        line.Send("hi\x7f");
        EXPECT_EQ(term->GetKey(), 'h');
        EXPECT_EQ(term->GetKey(), 'i');
        EXPECT_EQ(term->GetKey(), '\x7f');
        EXPECT_FALSE(term->CallEnded());

        // The caller hangs up while the door waits for a key.
        line.CloseMaster();
        const double start = door::SecondsSinceMidnight();
        EXPECT_EQ(term->GetKey(), '\0');
        EXPECT_TRUE(term->CallEnded());
        EXPECT_LT(door::SecondsSinceMidnight() - start, 30)
            << "ended by the idle limit, not the carrier";
      });
  EXPECT_EQ(end.exit_code, 0) << end.report;
  unsetenv("MORVANTI_COM1");
}

}  // namespace
