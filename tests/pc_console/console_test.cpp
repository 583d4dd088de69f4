// The PC console as programs see it: cells, attributes, the window and its
// scrolling, the keyboard's codes, line input with its held buffer, and
// Ctrl-Break.
#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "tests/support/doubles/doubles.h"

namespace {

using pc::TextScreen;

std::string Trimmed(const TextScreen& screen, int row) {
  std::string text = screen.RowText(row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

TEST(TextScreen, ControlBytesTakeEffectAndOthersShowAsGlyphs) {
  struct Case {
    std::string bytes;
    std::string row1;
    int column;  // cursor afterwards
    int row;
  };
  const Case cases[] = {
      {"abc\rX", "Xbc", 2, 1},
      {"abc\bX", "abX", 4, 1},
      {"\b\bX", "X", 2, 1},    // backspace stops at the window's left edge
      {"ab\ncd", "ab", 5, 2},  // line feed keeps the column
      {"a\ab", "ab", 3, 1},    // the bell takes no cell
      {std::string("\x01\x1b\x0c\x00", 4), std::string("\x01\x1b\x0c\x00", 4), 5, 1},
  };
  for (const Case& c : cases) {
    TextScreen screen;
    screen.Write(c.bytes);
    EXPECT_EQ(Trimmed(screen, 1), c.row1) << c.bytes;
    EXPECT_EQ(screen.CursorColumn(), c.column) << c.bytes;
    EXPECT_EQ(screen.CursorRow(), c.row) << c.bytes;
  }
  TextScreen screen;
  screen.Write("\a\a");
  EXPECT_EQ(screen.BellCount(), 2u);
}

TEST(TextScreen, WritesWrapAndScrollInsideTheWindowOnly) {
  TextScreen screen;
  screen.Write(std::string(80, '#'));  // fills row 1 and wraps
  EXPECT_EQ(screen.CursorColumn(), 1);
  EXPECT_EQ(screen.CursorRow(), 2);

  screen.Reset();
  for (int row = 1; row <= 24; ++row) screen.Write(std::string(80, static_cast<char>('a' + row)));
  EXPECT_EQ(screen.RowText(1), std::string(80, 'b'));  // the last wrap reached row 25 unscrolled
  screen.Window(11, 3, 20, 5);
  EXPECT_EQ(screen.WhereX(), 1);
  EXPECT_EQ(screen.WhereY(), 1);
  screen.SetAttribute(0x1E);
  screen.Write("one\r\ntwo\r\nthree\r\nfour");
  // "one" has scrolled out with its row; the window's fresh line took the
  // attribute.
  EXPECT_EQ(screen.RowText(3).substr(10, 10), "twoeeeeeee");
  EXPECT_EQ(screen.RowText(4).substr(10, 10), "threefffff");
  EXPECT_EQ(screen.RowText(5).substr(10, 10), "four      ");
  EXPECT_EQ(screen.At(20, 5).attr, 0x1E);
  // Outside the window nothing moved.
  EXPECT_EQ(screen.RowText(3).substr(0, 10), std::string(10, 'd'));
  EXPECT_EQ(screen.RowText(2), std::string(80, 'c'));
  EXPECT_EQ(screen.RowText(6), std::string(80, 'g'));
  EXPECT_EQ(screen.WhereX(), 5);
  EXPECT_EQ(screen.WhereY(), 3);

  screen.GotoXY(2, 1);
  EXPECT_EQ(screen.CursorColumn(), 12);
  EXPECT_EQ(screen.CursorRow(), 3);
  screen.GotoXY(11, 1);  // beyond the window: ignored
  EXPECT_EQ(screen.WhereX(), 2);
  screen.ClrScr();
  EXPECT_EQ(screen.RowText(4).substr(9, 12), "e          e");
  EXPECT_EQ(screen.At(11, 4).attr, 0x1E);
  EXPECT_EQ(screen.At(10, 4).attr, 0x07);
}

TEST(TextScreen, ColoursMakeTheAttributeByte) {
  TextScreen screen;
  screen.TextBackground(pc::kRed);
  screen.TextColor(pc::kWhite);
  EXPECT_EQ(screen.Attribute(), 0x4F);
  screen.TextColor(pc::kRed + pc::kBlink);
  EXPECT_EQ(screen.Attribute(), 0xC4);
  screen.TextBackground(15);  // only the low three bits are a background
  EXPECT_EQ(screen.Attribute(), 0xF4);
  screen.TextColor(pc::kYellow);
  EXPECT_EQ(screen.Attribute(), 0x7E);
  screen.Write('x');
  EXPECT_EQ(screen.At(1, 1).ch, 'x');
  EXPECT_EQ(screen.At(1, 1).attr, 0x7E);
}

TEST(Cp437, EveryByteHasItsOwnGlyph) {
  EXPECT_EQ(pc::Cp437ToUnicode('A'), U'A');
  EXPECT_EQ(pc::Cp437ToUnicode(0x01), U'\u263A');
  EXPECT_EQ(pc::Cp437ToUnicode(0x1B), U'\u2190');
  EXPECT_EQ(pc::Cp437ToUnicode(0x7F), U'\u2302');
  EXPECT_EQ(pc::Cp437ToUnicode(0x80), U'\u00C7');
  EXPECT_EQ(pc::Cp437ToUnicode(0xB0), U'\u2591');
  EXPECT_EQ(pc::Cp437ToUnicode(0xC9), U'\u2554');
  EXPECT_EQ(pc::Cp437ToUnicode(0xE1), U'\u00DF');
  EXPECT_EQ(pc::Cp437ToUnicode(0xFE), U'\u25A0');
  std::u32string seen;
  for (int byte = 1; byte < 256; ++byte) {
    const char32_t glyph = pc::Cp437ToUnicode(static_cast<std::uint8_t>(byte));
    EXPECT_EQ(seen.find(glyph), std::u32string::npos) << "byte " << byte;
    seen += glyph;
  }
}

// ---------------------------------------------------------------------------

struct Ended {
  int exit_code;
};

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetConsoleForTesting();
    dos::SetEndHookForTesting([](int exit_code, const std::string&) { throw Ended{exit_code}; });
    // A read on an empty keyboard would wait for ever: end the test instead.
    pc::SetKeyboardIdleHookForTesting([] { throw Ended{-1}; });
  }
  void TearDown() override {
    dos::SetEndHookForTesting(nullptr);
    pc::ResetConsoleForTesting();
  }
  static std::string Row(int row) { return Trimmed(pc::Screen(), row); }
};

TEST_F(ConsoleTest, KeysWithoutACharacterArriveAsZeroAndTheScanCode) {
  EXPECT_FALSE(pc::KeyPressed());
  pc::PushKeys(std::string("a\0\x48", 3));
  EXPECT_TRUE(pc::KeyPressed());
  EXPECT_EQ(pc::ReadKey(), 'a');
  EXPECT_EQ(pc::ReadKey(), 0);
  EXPECT_EQ(pc::ReadKey(), static_cast<char>(pc::scan::kUp));
  EXPECT_FALSE(pc::KeyPressed());
}

TEST_F(ConsoleTest, ReadKeyWaitsThroughTheIdleHook) {
  pc::SetKeyboardIdleHookForTesting([] { pc::PushKeys("z"); });
  EXPECT_EQ(pc::ReadKey(), 'z');
}

TEST_F(ConsoleTest, LineInputEditsAndEchoes) {
  struct Case {
    std::string keys;
    std::string line;
    std::string echo;  // row 1 afterwards
  };
  const Case cases[] = {
      {"abc\r", "abc", "abc"},
      {"abc\b\bx\r", "ax", "ax"},
      {"abc\x13\r", "ab", "ab"},  // Ctrl-S
      {"abc\x1b"
       "de\r",
       "de", "de"},
      {"abc\x01z\r", "z", "z"},  // Ctrl-A
      {"\b\r", "", ""},
      // Other control keys, Ctrl-Z among them, and cursor keys do nothing.
      {std::string("a\x1a\x02\x0b\0\x4b\0\x3b"
                   "b\r",
                   10),
       "ab", "ab"},
      {"\x04\x06\r", "", ""},  // nothing held before the first line
  };
  for (const Case& c : cases) {
    pc::ResetConsoleForTesting();
    pc::SetKeyboardIdleHookForTesting([] { throw Ended{-1}; });
    pc::PushKeys(c.keys);
    EXPECT_EQ(pc::ReadLine(), c.line) << c.keys;
    EXPECT_EQ(Row(1), c.echo) << c.keys;
    EXPECT_EQ(pc::Screen().CursorRow(), 2) << c.keys;  // Enter echoed CR LF
  }
}

TEST_F(ConsoleTest, TheHeldBufferRetypesThePreviousLine) {
  pc::PushKeys("hello world\r");
  EXPECT_EQ(pc::ReadLine(), "hello world");
  pc::PushKeys("\x06\r");  // Ctrl-F: all of it again
  EXPECT_EQ(pc::ReadLine(), "hello world");
  pc::PushKeys("J\x04\x04\x04\x04\r");  // Ctrl-D: one held character at a time
  EXPECT_EQ(pc::ReadLine(), "Jello");
  // Only as far as the previous line reached: "Jello", not "Jello world".
  pc::PushKeys("\x06\r");
  EXPECT_EQ(pc::ReadLine(), "Jello");
  // Erased characters stay held within the line.
  pc::PushKeys("abcdefgh\x1b\x06\r");
  EXPECT_EQ(pc::ReadLine(), "abcdefgh");
  EXPECT_EQ(Row(5), "abcdefgh");  // the erased text and its retyping share the row
}

TEST_F(ConsoleTest, LineInputHoldsAtMost126Characters) {
  pc::PushKeys(std::string(130, 'x') + "\b" + "yz\r");
  const std::string line = pc::ReadLine();
  EXPECT_EQ(line, std::string(125, 'x') + "y");
  pc::PushKeys(std::string(200, '\x06') + "\r");
  EXPECT_EQ(pc::ReadLine().size(), 126u);
}

TEST_F(ConsoleTest, BreakEmptiesTheKeyboardEchoesAndEndsWith255) {
  pc::Write("Command: ");
  pc::PushKeys("queued");
  pc::PushBreakForTesting();
  int exit_code = 0;
  try {
    pc::Write("more");
  } catch (const Ended& ended) {
    exit_code = ended.exit_code;
  }
  EXPECT_EQ(exit_code, 255);
  EXPECT_EQ(Row(1), "Command: ^C");
  EXPECT_EQ(pc::Screen().CursorRow(), 2);
  EXPECT_FALSE(pc::KeyPressed());

  // At a key read too.
  pc::PushBreakForTesting();
  exit_code = 0;
  try {
    (void)pc::ReadLine();
  } catch (const Ended& ended) {
    exit_code = ended.exit_code;
  }
  EXPECT_EQ(exit_code, 255);
}

TEST_F(ConsoleTest, WithoutBreakCheckingABreakIsDropped) {
  pc::SetBreakChecking(false);
  pc::PushBreakForTesting();
  pc::PushKeys("k");
  pc::Write("x");
  EXPECT_EQ(pc::ReadKey(), 'k');
  EXPECT_EQ(Row(1), "x");
}

}  // namespace

// POSIX signals raised in the process. On Windows the console's control
// events stand for them, and raise() does not reach their handler.
#ifndef _WIN32
namespace {

TEST_F(ConsoleTest, SignalsEndTheProgramAtTheNextReadOrWrite) {
  pc::ConsoleStart(pc::ConsoleMode::kHeadless);
  EXPECT_FALSE(pc::ConsoleOnTerminal());
  struct Case {
    int signal_number;
    bool break_checking;
    int exit_code;
  };
  const Case cases[] = {
      {SIGINT, true, 255},
      {SIGINT, false, 128 + SIGINT},
      {SIGTERM, true, 128 + SIGTERM},
      {SIGHUP, false, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    pc::SetBreakChecking(c.break_checking);
    std::raise(c.signal_number);
    int exit_code = 0;
    try {
      (void)pc::KeyPressed();
    } catch (const Ended& ended) {
      exit_code = ended.exit_code;
    }
    EXPECT_EQ(exit_code, c.exit_code) << c.signal_number;
    pc::ConsoleStart();  // the ending took the exit procedure out of the chain
  }
}

}  // namespace
#endif
