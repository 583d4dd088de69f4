// The caller's or the sysop's screen: libvterm fed with the bytes a program sends.
#include <vterm.h>

#include <cstdint>

#include "platform/pc_console/pc_console.h"
#include "tests/support/terminals.h"

namespace test_support {
namespace {

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
CallerScreen::CallerScreen(Encoding encoding, int rows, int columns)
    : encoding_(encoding), rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

CallerScreen::~CallerScreen() {
  vterm_free(vt_);
}

void CallerScreen::Feed(std::string_view bytes) {
  if (encoding_ == Encoding::kUtf8) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  std::string translated;
  auto flush = [&] {
    vterm_input_write(vt_, translated.data(), translated.size());
    translated.clear();
  };
  for (char ch : bytes) {
    auto byte = static_cast<std::uint8_t>(ch);
    if (byte == 12) {
      // A BBS terminal clears its screen on form feed; a VT100 would not.
      translated += "\x1b[2J\x1b[H";
      flush();
    } else if (byte >= 128) {
      AppendUtf8(translated, pc::Cp437ToUnicode(byte));
    } else {
      translated += ch;
    }
  }
  flush();
}

std::string CallerScreen::CellText(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  std::string text;
  if (cell.chars[0] == 0) return " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

std::string CallerScreen::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += CellText(column, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string CallerScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += Row(row);
  }
  return text;
}

bool CallerScreen::Contains(std::string_view text) const {
  return Text().find(text) != std::string::npos;
}

int AnsiToPcColor(int ansi) {
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[ansi & 7];
}

namespace {
int PcColor(const VTermColor& color, int default_color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) return default_color;
  if (!VTERM_COLOR_IS_INDEXED(&color)) return -1;
  int index = color.indexed.idx;
  if (index < 8) return AnsiToPcColor(index);
  if (index < 16) return AnsiToPcColor(index - 8) + 8;
  return -1;
}
}  // namespace

int CallerScreen::Fg(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return PcColor(cell.fg, 7);
}

int CallerScreen::Bg(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return PcColor(cell.bg, 0);
}

bool CallerScreen::Bold(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell.attrs.bold != 0;
}

bool CallerScreen::Blink(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell.attrs.blink != 0;
}

int CallerScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int CallerScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

}  // namespace test_support
