// The PC console's display on a POSIX host's terminal, through curses: the
// screen's cells become curses cells in the PC's colours and glyphs, and
// curses' key codes become the PC's.
#define NCURSES_NOMACROS
#include <curses.h>
#include <langinfo.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/host/host.h"

namespace host::console {
namespace {

using Cell = ScreenCell;
constexpr int kColumns = ScreenImage::kColumns;
constexpr int kRows = ScreenImage::kRows;
constexpr std::uint8_t kBlink = 0x80;  // the attribute's blink bit

using Clock = std::chrono::steady_clock;
constexpr auto kRedrawInterval = std::chrono::milliseconds(10);

enum class Palette { kNone, kEight, kSixteen };

struct HostTerminal {
  SCREEN* screen = nullptr;
  Palette palette = Palette::kNone;
  // What the terminal shows now, so only changed cells are handed to curses.
  std::array<Cell, kColumns * kRows> shown{};
  bool all_stale = true;
  std::uint64_t shown_version = 0;
  unsigned bells_rung = 0;
  Clock::time_point last_show{};
  termios saved_settings{};
  // Precomputed for the signal path, which may not allocate.
  std::array<char, 256> restore_bytes{};
  std::size_t restore_length = 0;
};
HostTerminal host;

// PC colour (low three bits) to the curses colour of the same name.
constexpr std::array<short, 8> kCursesColor = {COLOR_BLACK,  COLOR_BLUE, COLOR_GREEN,
                                               COLOR_CYAN,   COLOR_RED,  COLOR_MAGENTA,
                                               COLOR_YELLOW, COLOR_WHITE};

struct KeyMapping {
  int curses_key;
  std::uint8_t scan_code;
};
constexpr std::array<KeyMapping, 10> kExtendedKeys = {{
    {KEY_HOME, scan::kHome},
    {KEY_UP, scan::kUp},
    {KEY_PPAGE, scan::kPageUp},
    {KEY_LEFT, scan::kLeft},
    {KEY_RIGHT, scan::kRight},
    {KEY_END, scan::kEnd},
    {KEY_DOWN, scan::kDown},
    {KEY_NPAGE, scan::kPageDown},
    {KEY_IC, scan::kInsert},
    {KEY_DC, scan::kDelete},
}};

bool IsUtf8Locale() {
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

const char* Capability(const char* name) {
  const char* value = tigetstr(name);
  // (char*) -1 says the name is no string capability.
  const bool absent = value == nullptr || reinterpret_cast<std::intptr_t>(value) == -1;
  return absent ? "" : value;
}

// The colour pair of a PC foreground (bright ones included on a 16-colour
// terminal) and background.
short SixteenColorPair(int fg, int bg) {
  return static_cast<short>(1 + fg * 8 + bg);
}

// On an 8-colour terminal the 8 x 8 combinations need all 64 pairs, and most
// such terminals (xterm, linux, screen: pairs#64) count pair 0 among them.
// Pair 0 is curses' default pair: it is declared light grey on black, which
// curses then sends as explicit colours, and the others are numbered around it.
short EightColorPair(int fg, int bg) {
  return static_cast<short>((fg ^ 7) * 8 + bg);
}

void SetUpColors() {
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS > 16 * 8) {
    host.palette = Palette::kSixteen;
    for (int fg = 0; fg < 16; ++fg) {
      for (int bg = 0; bg < 8; ++bg) {
        const short curses_fg = static_cast<short>(kCursesColor[fg & 7] + (fg & 8));
        init_pair(SixteenColorPair(fg, bg), curses_fg, kCursesColor[bg]);
      }
    }
    return;
  }
  if (COLORS < 8 || COLOR_PAIRS < 8 * 8) return;
  if (assume_default_colors(COLOR_WHITE, COLOR_BLACK) == ERR) return;
  host.palette = Palette::kEight;
  for (int fg = 0; fg < 8; ++fg) {
    for (int bg = 0; bg < 8; ++bg) {
      const short pair = EightColorPair(fg, bg);
      if (pair != 0) init_pair(pair, kCursesColor[fg], kCursesColor[bg]);
    }
  }
}

void NoteRestoreBytes() {
  std::string bytes = std::string(Capability("sgr0")) + Capability("cnorm") + Capability("rmcup");
  host.restore_length = std::min(bytes.size(), host.restore_bytes.size());
  std::memcpy(host.restore_bytes.data(), bytes.data(), host.restore_length);
}

void PutCell(int row, int column, Cell cell) {
  const int fg = cell.attr & 0x0F;
  const int bg = (cell.attr >> 4) & 0x07;
  attr_t attrs = (cell.attr & kBlink) != 0 ? A_BLINK : A_NORMAL;
  short pair = 0;
  switch (host.palette) {
    case Palette::kSixteen:
      pair = SixteenColorPair(fg, bg);
      break;
    case Palette::kEight:
      pair = EightColorPair(fg & 7, bg);
      if ((fg & 8) != 0) attrs |= A_BOLD;
      break;
    case Palette::kNone:
      if (bg != 0) attrs |= A_REVERSE;
      if ((fg & 8) != 0) attrs |= A_BOLD;
      break;
  }
  const wchar_t text[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.ch)), L'\0'};
  cchar_t curses_cell{};
  setcchar(&curses_cell, text, attrs, pair, nullptr);
  mvwadd_wch(stdscr, row, column, &curses_cell);
}

void AppendUtf8(std::string& out, char32_t glyph) {
  if (glyph < 0x80) {
    out += static_cast<char>(glyph);
  } else if (glyph < 0x800) {
    out += static_cast<char>(0xC0 | (glyph >> 6));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (glyph >> 12));
    out += static_cast<char>(0x80 | ((glyph >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (glyph & 0x3F));
  }
}

bool CellUsed(Cell cell) {
  return (cell.ch != ' ' && cell.ch != 0) || (cell.attr & 0x70) != 0;
}

// The model's rows as plain ANSI text, for the terminal's normal screen once
// curses has left its alternate one: a PC leaves its last screen standing.
std::string FinalScreenText(const ScreenImage& screen) {
  int last_row = 0;
  for (int row = 1; row <= kRows; ++row) {
    for (int column = 1; column <= kColumns; ++column) {
      if (CellUsed(screen.At(column, row))) last_row = row;
    }
  }
  std::string out;
  for (int row = 1; row <= last_row; ++row) {
    int last_column = 0;
    for (int column = 1; column <= kColumns; ++column) {
      if (CellUsed(screen.At(column, row))) last_column = column;
    }
    int current_attr = -1;
    for (int column = 1; column <= last_column; ++column) {
      const Cell cell = screen.At(column, row);
      if (cell.attr != current_attr) {
        current_attr = cell.attr;
        const int fg = cell.attr & 0x0F;
        constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
        out += "\x1b[0;" + std::to_string((fg & 8 ? 90 : 30) + kAnsi[fg & 7]) + ";" +
               std::to_string(40 + kAnsi[(cell.attr >> 4) & 7]);
        if ((cell.attr & kBlink) != 0) out += ";5";
        out += 'm';
      }
      AppendUtf8(out, Cp437ToUnicode(cell.ch));
    }
    out += "\x1b[0m\r\n";
  }
  return out;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written <= 0) return;  // a terminal that has gone cannot be helped
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

bool Start() {
  if (host.screen != nullptr) return true;
  if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) return false;
  tcgetattr(STDIN_FILENO, &host.saved_settings);
  // The glyphs of code page 437 need a Unicode terminal; only the character
  // type is taken from the environment, so number formats stay as DOS has them.
  std::setlocale(LC_CTYPE, "");
  if (!IsUtf8Locale()) std::setlocale(LC_CTYPE, "C.UTF-8");
  host.screen = newterm(nullptr, stdout, stdin);
  if (host.screen == nullptr) host.screen = newterm("vt100", stdout, stdin);
  if (host.screen == nullptr) return false;
  set_term(host.screen);
  // Raw: Ctrl-C, Ctrl-S and Ctrl-Q arrive as keys, as on the PC's keyboard.
  raw();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(25);
  curs_set(1);
  SetUpColors();
  NoteRestoreBytes();
  host.all_stale = true;
  return true;
}

bool Active() {
  return host.screen != nullptr;
}

bool WaitForFullSize(bool (*stop_asked)()) {
  if (host.screen == nullptr) return false;
  constexpr int kWaitMs = 100;
  while (LINES < kRows || COLS < kColumns) {
    const std::string size = std::to_string(COLS) + " x " + std::to_string(LINES);
    werase(stdscr);
    mvwaddstr(stdscr, 0, 0, ("This terminal is " + size + ";").c_str());
    mvwaddstr(stdscr, 1, 0, "the screen needs 80 x 25.");
    mvwaddstr(stdscr, 2, 0, "Make the window larger,");
    mvwaddstr(stdscr, 3, 0, "or press Q to quit.");
    wrefresh(stdscr);
    wtimeout(stdscr, kWaitMs);
    wint_t key = 0;
    const int kind = wget_wch(stdscr, &key);
    nodelay(stdscr, TRUE);
    if (stop_asked()) return false;
    if (kind == OK && (key == 'q' || key == 'Q' || key == 27 || key == 3)) return false;
  }
  werase(stdscr);
  host.all_stale = true;
  return true;
}

void Show(const ScreenImage& screen, bool now) {
  if (host.screen == nullptr) return;
  if (!host.all_stale && screen.version == host.shown_version) return;
  const auto time = Clock::now();
  if (!now && time - host.last_show < kRedrawInterval) return;
  const int rows = std::min(LINES, kRows);
  const int columns = std::min(COLS, kColumns);
  for (int row = 1; row <= rows; ++row) {
    for (int column = 1; column <= columns; ++column) {
      const Cell cell = screen.At(column, row);
      auto& shown = host.shown[(row - 1) * kColumns + column - 1];
      if (host.all_stale || shown.ch != cell.ch || shown.attr != cell.attr) {
        PutCell(row - 1, column - 1, cell);
        shown = cell;
      }
    }
  }
  wmove(stdscr, std::min(screen.cursor_row, rows) - 1, std::min(screen.cursor_column, columns) - 1);
  if (screen.bells != host.bells_rung) {
    host.bells_rung = screen.bells;
    beep();
  }
  wrefresh(stdscr);
  host.all_stale = false;
  host.shown_version = screen.version;
  host.last_show = time;
}

void ReadKeys(std::deque<std::uint8_t>& keys, bool ctrl_c_breaks, bool& break_typed) {
  if (host.screen == nullptr) return;
  wint_t key = 0;
  for (int kind = wget_wch(stdscr, &key); kind != ERR; kind = wget_wch(stdscr, &key)) {
    if (kind == KEY_CODE_YES) {
      if (key == KEY_RESIZE) host.all_stale = true;
      if (key == KEY_BACKSPACE) keys.push_back('\b');
      if (key == KEY_ENTER) keys.push_back('\r');
      if (key >= static_cast<wint_t>(KEY_F(1)) && key <= static_cast<wint_t>(KEY_F(10))) {
        keys.push_back(0);
        keys.push_back(static_cast<std::uint8_t>(scan::kF1 + (key - KEY_F(1))));
      }
      for (const KeyMapping& mapping : kExtendedKeys) {
        if (static_cast<int>(key) != mapping.curses_key) continue;
        keys.push_back(0);
        keys.push_back(mapping.scan_code);
      }
      continue;
    }
    if (key == 3 && ctrl_c_breaks) {
      break_typed = true;
      continue;
    }
    // The terminal's Backspace key sends DEL; the PC's sends BS.
    if (key == 127) key = '\b';
    const int byte = key < 128 ? static_cast<int>(key) : UnicodeToCp437(key);
    if (byte >= 0) keys.push_back(static_cast<std::uint8_t>(byte));
  }
}

void DiscardTypeAhead() {
  if (host.screen == nullptr) return;
  flushinp();
  wint_t key = 0;
  while (wget_wch(stdscr, &key) != ERR) {
  }
}

void Stop(const ScreenImage& screen) {
  if (host.screen == nullptr) return;
  Show(screen, true);
  const bool alternate_screen = *Capability("smcup") != '\0';
  endwin();
  delscreen(host.screen);
  host.screen = nullptr;
  if (alternate_screen) WriteAll(STDOUT_FILENO, FinalScreenText(screen));
}

void RestoreFromSignal() {
  if (host.screen == nullptr) return;
  (void)!write(STDOUT_FILENO, host.restore_bytes.data(), host.restore_length);
  tcsetattr(STDIN_FILENO, TCSANOW, &host.saved_settings);
}

Handle KeyboardHandle() {
  return StandardInput();
}

}  // namespace host::console
