// The PC text console on this host: an 80 x 25 colour text screen of
// character and attribute bytes, and the keyboard, as a console library on
// the PC offers them.
//
// The screen lives in memory (TextScreen). When the program runs in a host
// terminal, the screen is shown there as the PC would show it (colours,
// blink, code page 437 glyphs) and keys are read raw from it and decoded;
// without a terminal the console is headless and only the model is kept.
// Tests script the keyboard and read the model cell by cell.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/host/types.h"

namespace pc {

// The glyph that code page 437 shows for a byte (1-31 and 127-255 included).
using host::Cp437ToUnicode;

// PC colours.
enum Color : std::uint8_t {
  kBlack = 0,
  kBlue,
  kGreen,
  kCyan,
  kRed,
  kMagenta,
  kBrown,
  kLightGray,
  kDarkGray,
  kLightBlue,
  kLightGreen,
  kLightCyan,
  kLightRed,
  kLightMagenta,
  kYellow,
  kWhite,
};
inline constexpr std::uint8_t kBlink = 0x80;

// The screen model: cells, output window, cursor and current attribute.
// Coordinates are 1-based; GotoXY and WhereX/WhereY are window-relative as
// on the PC.
class TextScreen {
 public:
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  using Cell = host::ScreenCell;

  TextScreen() { Reset(); }
  void Reset();  // text mode: whole-screen window, light grey on black, cleared

  void Window(int left, int top, int right, int bottom);  // absolute, inclusive
  void GotoXY(int x, int y);
  int WhereX() const;
  int WhereY() const;
  void SetAttribute(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t Attribute() const { return attr_; }
  void TextColor(int color);       // bits 0-3 and blink (bit 7 when color >= 16)
  void TextBackground(int color);  // bits 4-6 from the low three bits
  void ClrScr();                   // the window, in the current attribute
  void ClrEol();
  // Writes one character at the cursor. CR, LF, BS and BEL take effect; the
  // window scrolls at its bottom; other bytes are shown as their glyphs.
  void Write(char ch);
  void Write(std::string_view text);

  // Reading the model (absolute coordinates).
  Cell At(int column, int row) const;
  std::string RowText(int row) const;  // the 80 characters of a row
  int CursorColumn() const { return cursor_x_; }
  int CursorRow() const { return cursor_y_; }
  unsigned BellCount() const { return bells_; }
  // Bumped by every change, so a display knows when to redraw.
  std::uint64_t Version() const { return version_; }
  // The whole screen as the host's display reads it.
  host::ScreenImage Image() const {
    return {.cells = cells_.data(),
            .cursor_column = cursor_x_,
            .cursor_row = cursor_y_,
            .bells = bells_,
            .version = version_};
  }

 private:
  void LineFeed();  // down a line, scrolling the window at its bottom
  void Scroll();
  std::array<Cell, kColumns * kRows> cells_{};
  int win_left_ = 1, win_top_ = 1, win_right_ = kColumns, win_bottom_ = kRows;
  int cursor_x_ = 1, cursor_y_ = 1;  // absolute
  std::uint8_t attr_ = 0x07;
  unsigned bells_ = 0;
  std::uint64_t version_ = 0;
};

// ---------------------------------------------------------------------------
// The machine's one console.

// Attaches the console: to the host terminal when standard input and output
// are one, else headless. Restores the terminal on every way out of the
// program (it installs an exit procedure and signal handlers), leaving the
// last screen readable there. Every signal that would end the program
// (SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, ...; SIGINT while break checking is
// off) ends it with exit code 128 + the signal's number at the next key read
// or screen write; a second one ends it at once, with the terminal restored.
// kFullScreen, for a program that is nothing without its screen: without a
// terminal it says so on standard error and ends with exit code 1; on a
// terminal smaller than 80 x 25 it says so there and waits for the window
// to grow (Q gives up, with exit code 1).
enum class ConsoleMode { kAuto, kHeadless, kFullScreen };
void ConsoleStart(ConsoleMode mode = ConsoleMode::kAuto);
bool ConsoleOnTerminal();

TextScreen& Screen();

// The screen operations of the console library, on Screen(). Each write
// checks for a pending break first.
void TextMode();  // 80 x 25 colour: resets and clears the screen
void Window(int left, int top, int right, int bottom);
void GotoXY(int x, int y);
int WhereX();
int WhereY();
void TextAttr(std::uint8_t attr);
std::uint8_t TextAttr();
void TextColor(int color);
void TextBackground(int color);
void ClrScr();
void Write(std::string_view text);
void Write(char ch);
void WriteLine(std::string_view text);  // text, CR, LF

// The keyboard. A key without a character code reads as 0 and then its scan
// code on the next ReadKey.
bool KeyPressed();
void WaitForKey();  // until KeyPressed, giving up the processor meanwhile
char ReadKey();     // waits for a key
// Line input as the console's buffered line input gives it: echo, editing
// with BS, Ctrl-S, ESC, Ctrl-A, and the held template (Ctrl-D one character,
// Ctrl-F the rest); at most 126 characters; ends at CR, echoing CR LF.
std::string ReadLine();

// PC scan codes of the keys that arrive as 0 and a code.
namespace scan = host::scan;

// Ctrl-Break: Ctrl-C on the terminal or SIGINT. When break checking is on,
// it takes effect at the next key read or screen write: the keyboard buffer
// is emptied, "^C" and a line end are echoed, and the program ends with exit
// code 255.
void SetBreakChecking(bool on);

// Off: SIGHUP, SIGTERM and SIGINT (break checking off) do not end the
// program here; it asks dos::StopSignal and ends in its own way.
void SetHangUpSignalsHalt(bool on);

}  // namespace pc
