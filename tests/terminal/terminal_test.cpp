// The serial edition's terminal layer in-process: a scripted line on COM1 and
// COM2 (the UART model with its interrupt thread), the scripted keyboard, the
// settable clock, and the local screen model read cell by cell.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "door/terminal.h"
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "serial_edition/serial_edition.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/support.h"
#include "tests/terminal/program_run.h"
#include "text/text.h"

namespace {

using terminal_test::ChainFile;
using terminal_test::ProgramEnd;

constexpr double kNoon = 12 * 3600.0;

// The terminal of the test under way.
door::Terminal* term = nullptr;
const std::string kWhite = "\x1b[37;40m";

// Keys typed at chosen moments: each time GetKey finds no key, the
// clock moves on by the next step's seconds and its keys are typed. With the
// script used up the clock moves a second at a time, and after a long while
// a CR arrives, so a test whose wait never ends fails instead of hanging.
struct Step {
  double seconds;
  std::string keys;
};
std::deque<Step> script;
int idle_calls_unscripted = 0;

void KeyboardIdle() {
  if (script.empty()) {
    dos::AdvanceClockForTesting(1);
    if (++idle_calls_unscripted == 2000) pc::PushKeys("\r");
    return;
  }
  const Step step = script.front();
  script.pop_front();
  dos::AdvanceClockForTesting(step.seconds);
  pc::PushKeys(step.keys);
}

// What the UART has put on a scripted line: at least `count` bytes, then
// whatever follows within a short grace time.
std::string Sent(std::size_t count, int port = 1) {
  std::string sent;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (sent.size() < count && std::chrono::steady_clock::now() < deadline) {
    sent += pc::ScriptedLine(port).TakeTransmitted();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  return sent + pc::ScriptedLine(port).TakeTransmitted();
}

// Bytes from the caller, in the receive ring before the test goes on.
void CallerTypes(const std::string& bytes) {
  pc::ScriptedLine(1).Receive(bytes);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (serial::ComRxEmpty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string LocalRow(int row) {
  std::string text = pc::Screen().RowText(row);
  return text.erase(text.find_last_not_of(' ') + 1);
}

std::uint8_t LocalAttr(int column, int row) {
  return pc::Screen().At(column, row).attr;
}

class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // A fresh machine, console, clock and call (also between table cases).
  void Reset() {
    dos::SetClockForTesting(kNoon);
    pc::ResetConsoleForTesting();
    pc::MachineStartForTesting({.scripted_ports = {1, 2}});
    pc::ScriptedLine(1).SetCarrier(true);
    script.clear();
    idle_calls_unscripted = 0;
  }
  void TearDown() override {
    term = nullptr;
    pc::MachineStop();
    dos::UseRealClock();
  }

  // Start-up as the door does it (chain file, then the port), then `body`.
  ProgramEnd Call(const std::map<int, std::string>& chain_lines, const std::string& port,
                  const std::function<void()>& body) {
    test_support::WriteFile(dir_ / "CHAIN.TXT", ChainFile(chain_lines));
    MakeTerminal(port);
    return terminal_test::RunAsProgram({(dir_ / "CHAIN.TXT").string(), port}, [&] {
      terminal_test::OpenCall(*term);
      body();
    });
  }
  // The serial edition's terminal on the port that `port` names.
  void MakeTerminal(const std::string& port) {
    terminal_.reset();
    line_.emplace(static_cast<std::uint16_t>(text::ParseNumber(port)));
    terminal_.emplace(door::kSerialEdition, *line_, &screen_);
    term = &*terminal_;
  }
  ProgramEnd AnsiCall(const std::function<void()>& body) { return Call({}, "1", body); }
  ProgramEnd PlainCall(const std::function<void()>& body) { return Call({{14, "0"}}, "1", body); }

  test_support::TempDir dir_;
  std::optional<lines::ComPortLine> line_;
  terminal_test::WatchedScreen screen_{&KeyboardIdle};
  std::optional<door::Terminal> terminal_;
};

// ---------------------------------------------------------------------------
// Output.

struct PrintCase {
  const char* name;
  std::string text;
  std::string local;                  // row 1 as the sysop sees it
  std::map<int, std::uint8_t> attrs;  // column -> attribute
  std::string ansi_bytes;             // what an ANSI caller receives
  std::string plain_bytes;            // what a caller without ANSI receives
};

TEST_F(TerminalTest, ColourCodesChangeColourOnBothScreensAndAreNeverShown) {
  const PrintCase cases[] = {
      {"digit 2 is green",
       "AB\x03"
       "2CD",
       "ABCD",
       {{1, 0x07}, {2, 0x07}, {3, 0x02}, {4, 0x02}},
       "AB\x1b[32;40mCD",
       "ABCD"},
      {"digits 1 to 5",
       "\x03"
       "1b\x03"
       "3c\x03"
       "4r\x03"
       "5m",
       "bcrm",
       {{1, 0x01}, {2, 0x03}, {3, 0x04}, {4, 0x05}},
       "\x1b[34;40mb\x1b[36;40mc\x1b[31;40mr\x1b[35;40mm",
       "bcrm"},
      {"7 means white",
       "\x03"
       "7W",
       "W",
       {{1, 0x0F}},
       kWhite + "W",
       "W"},
      {"0 means white",
       "\x03"
       "2g\x03"
       "0W",
       "gW",
       {{1, 0x02}, {2, 0x0F}},
       "\x1b[32;40mg" + kWhite + "W",
       "gW"},
      {"code at the end", "X\x03", "X", {{1, 0x07}}, "X" + kWhite, "X"},
  };
  for (const PrintCase& c : cases) {
    for (const bool ansi : {true, false}) {
      Reset();
      Call({{14, ansi ? "1" : "0"}}, "1", [&] {
        term->Print(c.text);
        EXPECT_EQ(Sent(1), ansi ? c.ansi_bytes : c.plain_bytes) << c.name << " ansi=" << ansi;
      });
      EXPECT_EQ(LocalRow(1), c.local) << c.name;
      for (const auto& [column, attr] : c.attrs) {
        EXPECT_EQ(LocalAttr(column, 1), attr) << c.name << " column " << column << " ansi=" << ansi;
      }
    }
  }
}

TEST_F(TerminalTest, EveryLineEndTurnsTheColourBackToWhite) {
  AnsiCall([] {
    term->PrintLine("x");
    EXPECT_EQ(Sent(1), "x\r" + kWhite + "\n");
    term->SetColor(4, 0);
    term->NewLine();
    term->Print("a\nb");
    EXPECT_EQ(Sent(1), "\x1b[31;40m\r" + kWhite + "\na" + kWhite + "\nb");
  });
  EXPECT_EQ(LocalAttr(2, 4), 0x0F);  // "b", after a bare LF
  PlainCall([] {
    term->PrintLine("x");
    term->NewLine();
    EXPECT_EQ(Sent(1), "x\r\n\r\n");
  });
}

TEST_F(TerminalTest, SetColorUsesTheIndexForForegroundAndLowBitsForBackground) {
  AnsiCall([] {
    term->SetColor(4, 15);
    EXPECT_EQ(Sent(1), "\x1b[31;47m");
    term->Print("r");
    term->SetColor(14, 1);
    EXPECT_EQ(Sent(1), "r\x1b[33;44m");
    term->Print("y");
  });
  EXPECT_EQ(LocalAttr(1, 1), 0x74);  // red on light grey
  EXPECT_EQ(LocalAttr(2, 1), 0x1E);  // bright yellow on blue
}

TEST_F(TerminalTest, LongTextsAreCutTo160AndPrintLineStillEndsTheLine) {
  const std::string text = std::string(80, 'a') + std::string(80, 'b') + "TAIL";
  AnsiCall([&] {
    term->Print(text);
    EXPECT_EQ(Sent(160), text.substr(0, 160));
    term->ClearScreen();
    term->PrintLine(text.substr(0, 160));
    term->Print("next");
  });
  EXPECT_EQ(LocalRow(1), std::string(80, 'a'));
  EXPECT_EQ(LocalRow(2), std::string(80, 'b'));
  // 160 characters fill two rows exactly; the line end then starts another.
  EXPECT_EQ(LocalRow(3), "");
  EXPECT_EQ(LocalRow(4), "next");
}

TEST_F(TerminalTest, PauseErasesExactlyItsPromptAndLeavesWhite) {
  AnsiCall([] {
    term->Print("ab");
    script = {{5, "k"}};
    term->Pause();
    EXPECT_EQ(Sent(1),
              "ab\x1b[35;40m[PAUSE]" + kWhite + std::string("\b \b\b \b\b \b\b \b\b \b\b \b\b \b"));
    term->Print("c");
  });
  EXPECT_EQ(LocalRow(1), "abc");
  EXPECT_EQ(LocalAttr(3, 1), 0x0F);
  EXPECT_EQ(pc::Screen().At(4, 1).attr & 0xF0, 0x00);  // erased in black
}

TEST_F(TerminalTest, ClearScreenClearsRowsAbove25AndSendsFormFeed) {
  AnsiCall([] {
    for (int i = 0; i < 30; ++i) term->PrintLine("line " + std::to_string(i));
    EXPECT_EQ(LocalRow(24), "");  // scrolled within rows 1-24
    EXPECT_EQ(LocalRow(23), "line 29");
    Sent(1);
    term->ClearScreen();
    EXPECT_EQ(Sent(1), "\x0c");
  });
  for (int row = 1; row <= 24; ++row) EXPECT_EQ(LocalRow(row), "") << row;
  EXPECT_EQ(LocalRow(25), "User: NIGHTOWL");
  EXPECT_EQ(pc::Screen().CursorRow(), 1);
  EXPECT_EQ(pc::Screen().CursorColumn(), 1);
}

TEST_F(TerminalTest, LocalCallSendsNothingAndReadsOnlyTheLocalKeyboard) {
  pc::ScriptedLine(1).SetCarrier(false);
  Call({}, "1", [] {
    EXPECT_TRUE(term->LocalMode());
    EXPECT_FALSE(term->CallEnded());
    term->SetColor(2, 0);
    term->PrintLine("local only");
    term->ClearScreen();
    term->SendByte('z');
    CallerTypes("r");  // the UART still receives, but nobody reads it
    EXPECT_FALSE(serial::ComRxEmpty());
    pc::PushKeys("l");
    EXPECT_EQ(term->GetKey(), 'l');
    EXPECT_EQ(Sent(0), "");
  });
}

// ---------------------------------------------------------------------------
// Keys.

TEST_F(TerminalTest, CallersByteWinsATieAndNulIsNoKey) {
  AnsiCall([] {
    CallerTypes(std::string(1, '\0'));
    pc::PushKeys("l");
    EXPECT_EQ(term->GetKey(), 'l');  // the NUL was consumed as no key
    CallerTypes("r");
    pc::PushKeys("m");
    EXPECT_EQ(term->GetKey(), 'r');
    EXPECT_EQ(term->GetKey(), 'm');
  });
}

// A key that is no character is taken whole and is no key: the PC
// keyboard's 0 and scan code (PgDn would be Q, Down P, F7 A, Up H), a
// terminal's cursor and function keys; an Enter sent as CR LF or CR NUL is
// one Enter. ESC with no sequence after it stays a key.
TEST_F(TerminalTest, KeysThatAreNoCharactersAreTakenWholeAsNoKey) {
  struct KeyCase {
    const char* name;
    std::string caller;
    std::string local;
    std::string keys;  // what GetKey gives, one by one
  };
  const KeyCase cases[] = {
      {"PgDn, Down, F7, Up at the PC", "", std::string("\0\x51\0\x50\0\x41\0\x48x", 9), "x"},
      {"cursor keys of the sysop's terminal", "", "\x1b[A\x1bOB\x1b[6~x", "x"},
      {"cursor and function keys of the caller", "\x1b[A\x1bOD\x1b[1;5C\x1b[15~x", "", "x"},
      {"CR LF and CR NUL", std::string("\r\n\r\0\nx", 6), "", "\r\r\nx"},
      {"ESC before a letter or a sequence", "\x1bx\x1b\x1b[Bq", "", "\x1bx\x1bq"},
      {"a sequence cut by a control key", "\x1b[12\ry", "", "\ry"},
      {"ESC alone", "\x1b", "", "\x1b"},
  };
  for (const KeyCase& c : cases) {
    Reset();
    AnsiCall([&] {
      if (!c.caller.empty()) CallerTypes(c.caller);
      pc::PushKeys(c.local);
      std::string keys;
      while (keys.size() < c.keys.size()) keys += term->GetKey();
      EXPECT_EQ(keys, c.keys) << c.name;
      EXPECT_FALSE(term->CallEnded()) << c.name;
    });
  }
}

TEST_F(TerminalTest, GetKeyEndsTheCallAfter300IdleSeconds) {
  AnsiCall([] {
    script = {{300, ""}, {0.01, ""}};
    EXPECT_EQ(term->GetKey(), '\0');
    EXPECT_TRUE(term->CallEnded());
    EXPECT_EQ(script.size(), 0U);  // not before 300 seconds had passed
  });
}

TEST_F(TerminalTest, KeyAt299SecondsCountsAndTheNextWaitStartsAfresh) {
  AnsiCall([] {
    script = {{299, "k"}};
    EXPECT_EQ(term->GetKey(), 'k');
    script = {{299, ""}, {0.99, "j"}};
    EXPECT_EQ(term->GetKey(), 'j');
    EXPECT_FALSE(term->CallEnded());
  });
}

TEST_F(TerminalTest, LimitsCountElapsedTimeAcrossMidnight) {
  AnsiCall([] {
    dos::SetClockForTesting(86400 - 60);
    script = {{200, "k"}};  // the clock reads 00:02:20 when the key comes
    EXPECT_EQ(term->GetKey(), 'k');
    EXPECT_FALSE(term->CallEnded());
    dos::SetClockForTesting(86400 - 1);
    script = {{301, ""}};
    EXPECT_EQ(term->GetKey(), '\0');
    EXPECT_TRUE(term->CallEnded());
  });
}

TEST_F(TerminalTest, SecondsSinceMidnightIncludesHundredths) {
  dos::SetClockForTesting(12 * 3600 + 34 * 60 + 56.25);
  EXPECT_NEAR(door::SecondsSinceMidnight(), 45296.25, 0.001);
}

// ---------------------------------------------------------------------------
// Line input.

struct LineCase {
  const char* name;
  bool upper;
  int max_length;
  std::string keys;
  std::string result;
  std::string echo;  // sent before the line end
};

TEST_F(TerminalTest, LineInputEditsAndEchoes) {
  const std::string erase = "\b \b";
  const LineCase cases[] = {
      {"31st key dropped", false, 30, std::string(31, 'a') + "\r", std::string(30, 'a'),
       std::string(30, 'a')},
      {"BS on empty line", false, 10, "\bab\r", "ab", "ab"},
      {"BS removes one", false, 10, "abc\b\r", "ab", "abc" + erase},
      {"Ctrl-X empties", false, 10, "abc\x18\r", "", "abc" + erase + erase + erase},
      {"Ctrl-U empties", false, 10,
       "ab\x15"
       "c\r",
       "c", "ab" + erase + erase + "c"},
      {"Ctrl-N ends", false, 10,
       "ab\x0e"
       "cd",
       "ab", "ab"},
      {"others ignored", false, 10,
       "a\x1b\xe9\x01\x03"
       "b\r",
       "ab", "ab"},
      // Today's terminals send DEL for Backspace.
      {"DEL erases as BS", false, 10, "Jonn\x7f\x7fhn\r", "John", "Jonn" + erase + erase + "hn"},
      {"full line still edits", false, 2, "abc\bd\r", "ad", "ab" + erase + "d"},
      {"upper case as typed", true, 10, "smith\r", "SMITH", "SMITH"},
      {"upper case letters only", true, 10, "o'b-1\xe4\r", "O'B-1", "O'B-1"},
  };
  for (const LineCase& c : cases) {
    Reset();
    std::string text = "old";
    AnsiCall([&] {
      pc::PushKeys(c.keys);
      if (c.upper) {
        term->InputLineUpper(text, c.max_length);
      } else {
        term->InputLine(text, c.max_length);
      }
      EXPECT_EQ(Sent(c.echo.size() + 2), c.echo + "\r" + kWhite + "\n") << c.name;
    });
    EXPECT_EQ(text, c.result) << c.name;
    EXPECT_EQ(LocalRow(1), c.result) << c.name;
  }
}

TEST_F(TerminalTest, LineEndsTheCallAfter300SecondsEvenWhileKeysArrive) {
  std::string text = "old";
  AnsiCall([&] {
    script = {{100, "a"}, {100, "b"}, {100, "c"}, {0.5, "d"}, {1, "e"}};
    term->InputLine(text, 20);
    EXPECT_TRUE(term->CallEnded());
    // The key that came late is still kept and echoed; no line end follows.
    EXPECT_EQ(Sent(4), "abcd");
  });
  EXPECT_EQ(text, "abcd");
}

TEST_F(TerminalTest, CtrlARestartsTheLineLimit) {
  std::string text;
  AnsiCall([&] {
    script = {{100, "a"}, {100, "\x01"}, {150, "b"}, {100, "c"}, {40, "\r"}};
    term->InputLine(text, 20);
    EXPECT_FALSE(term->CallEnded());
  });
  EXPECT_EQ(text, "abc");
}

// ---------------------------------------------------------------------------
// The ended call.

TEST_F(TerminalTest, AfterCarrierLossOnlyColourClearAndRawBytesStillGoOut) {
  std::string text = "keep";
  AnsiCall([&] {
    term->Print("A");
    pc::ScriptedLine(1).SetCarrier(false);
    EXPECT_EQ(term->GetKey(), '\0');
    EXPECT_TRUE(term->CallEnded());
    term->Print("hidden");
    term->PrintLine("hidden");
    term->NewLine();
    term->Pause();  // shows no prompt, though its colour changes still go out
    term->InputLine(text, 10);
    term->SetColor(4, 0);
    term->ClearScreen();
    term->SendByte('z');
    EXPECT_EQ(Sent(1), "A\x1b[35;40m" + kWhite + "\x1b[31;40m\x0cz");
    pc::PushKeys("q");
    EXPECT_EQ(term->GetKey(), 'q');  // a waiting key is still given
    EXPECT_EQ(term->GetKey(), '\0');
  });
  EXPECT_EQ(text, "keep");
  EXPECT_EQ(LocalRow(1), "");
}

// ---------------------------------------------------------------------------
// Start-up: the chain file, the status line and the port.

TEST_F(TerminalTest, StatusLineShowsTheAliasOnRow25Only) {
  struct Case {
    std::string alias;
    std::string shown;
  } cases[] = {{std::string(25, 'N') + "IGHTO", "User: " + std::string(25, 'N')},
               {"", "User: ???"}};
  for (const Case& c : cases) {
    Reset();
    pc::GotoXY(60, 25);
    pc::Write("Z");  // the rest of the row stays as it was
    pc::GotoXY(10, 5);
    Call({{2, c.alias}}, "1", [] {
      EXPECT_EQ(pc::Screen().CursorColumn(), 10);
      EXPECT_EQ(pc::Screen().CursorRow(), 5);
      EXPECT_EQ(pc::Screen().Attribute(), 0x07);
      EXPECT_EQ(Sent(0), "");  // the status line is local
    });
    std::string expected = c.shown;
    expected.resize(59, ' ');
    EXPECT_EQ(LocalRow(25), expected + "Z");
    for (int column = 1; column <= static_cast<int>(c.shown.size()); ++column) {
      EXPECT_EQ(LocalAttr(column, 25), 0x5E) << column;
    }
    EXPECT_EQ(LocalAttr(static_cast<int>(c.shown.size()) + 1, 25), 0x07);
  }
}

TEST_F(TerminalTest, PortParameterThatNamesNoPortShowsNothingAtAll) {
  for (const char* port : {"0", "5", "x", "-1", ""}) {
    Reset();
    Call({}, port, [&] {
      EXPECT_TRUE(term->LocalMode()) << port;
      EXPECT_TRUE(term->CallEnded()) << port;
      term->PrintLine("Welcome");
      term->Pause();
      EXPECT_EQ(Sent(0, 1) + Sent(0, 2), "") << port;
    });
    for (int row = 1; row <= 24; ++row) EXPECT_EQ(LocalRow(row), "") << port << " row " << row;
    EXPECT_EQ(LocalRow(25), "User: NIGHTOWL");
  }
}

TEST_F(TerminalTest, PortParameterChoosesTheLine) {
  pc::ScriptedLine(2).SetCarrier(true);
  Call({}, "2x", [] {
    EXPECT_FALSE(term->LocalMode());
    term->Print("two");
    EXPECT_EQ(Sent(3, 2), "two");
    EXPECT_EQ(Sent(0, 1), "");
  });
  pc::ScriptedLine(2).SetCarrier(false);
  Call({}, "2", [] {
    EXPECT_TRUE(term->LocalMode());
    EXPECT_FALSE(term->CallEnded());
    term->Print("local");
    EXPECT_EQ(Sent(0, 2), "");
  });
}

TEST_F(TerminalTest, AnsiOnlyForLine14ReadingExactlyOne) {
  for (const char* flag : {"1", "0", "2"}) {
    Reset();
    Call({{14, flag}}, "1", [&] {
      EXPECT_EQ(term->AnsiEnabled(), std::string(flag) == "1");
      term->SetColor(5, 0);
      term->Print("m");
      EXPECT_EQ(Sent(1), std::string(flag) == "1" ? "\x1b[35;40mm" : "m") << flag;
    });
    EXPECT_EQ(LocalAttr(1, 1), 0x05) << flag;
  }
}

TEST_F(TerminalTest, MissingChainFileIsReportedLocallyAndEndsWithCodeZero) {
  pc::SetPortLogging(true);
  // The program's own start-up, on this test's screen.
  const ProgramEnd end = terminal_test::RunAsProgram({(dir_ / "NOPE.TXT").string(), "1"}, [this] {
    serial_edition::SerialProgram program(screen_);
    door::Start(program);
  });
  EXPECT_EQ(end.exit_code, 0);
  EXPECT_EQ(LocalRow(1), "ERROR: chain file not found.");
  EXPECT_TRUE(pc::TakePortLog().empty());
}

TEST_F(TerminalTest, TextOnTheAgeLineEndsWith106BeforeThePortOpens) {
  pc::SetPortLogging(true);
  const ProgramEnd end = Call({{5, "abc"}}, "1", [] { ADD_FAILURE() << "started up"; });
  EXPECT_EQ(end.exit_code, 106);
  EXPECT_NE(end.report.find("Runtime error 106"), std::string::npos) << end.report;
  EXPECT_TRUE(pc::TakePortLog().empty());
}

}  // namespace
