// The 80 x 25 text screen model: what the PC's video memory and its console
// library's cursor and window hold.
#include <algorithm>

#include "platform/pc_console/pc_console.h"

namespace pc {
namespace {
constexpr int Index(int column, int row) {
  return (row - 1) * TextScreen::kColumns + column - 1;
}
}  // namespace

void TextScreen::Reset() {
  win_left_ = 1;
  win_top_ = 1;
  win_right_ = kColumns;
  win_bottom_ = kRows;
  attr_ = 0x07;
  cells_.fill(Cell{' ', attr_});
  cursor_x_ = 1;
  cursor_y_ = 1;
  ++version_;
}

void TextScreen::Window(int left, int top, int right, int bottom) {
  // The console library ignores a window that does not fit the screen.
  if (left < 1 || top < 1 || right > kColumns || bottom > kRows || left > right || top > bottom) {
    return;
  }
  win_left_ = left;
  win_top_ = top;
  win_right_ = right;
  win_bottom_ = bottom;
  cursor_x_ = left;
  cursor_y_ = top;
  ++version_;
}

void TextScreen::GotoXY(int x, int y) {
  const int column = win_left_ + x - 1;
  const int row = win_top_ + y - 1;
  if (x < 1 || y < 1 || column > win_right_ || row > win_bottom_) return;
  cursor_x_ = column;
  cursor_y_ = row;
  ++version_;
}

int TextScreen::WhereX() const {
  return cursor_x_ - win_left_ + 1;
}
int TextScreen::WhereY() const {
  return cursor_y_ - win_top_ + 1;
}

void TextScreen::TextColor(int color) {
  const std::uint8_t blink = color >= 16 ? kBlink : 0;
  attr_ = static_cast<std::uint8_t>((attr_ & 0x70) | (color & 0x0F) | blink);
}

void TextScreen::TextBackground(int color) {
  attr_ = static_cast<std::uint8_t>((attr_ & 0x8F) | ((color & 0x07) << 4));
}

void TextScreen::ClrScr() {
  for (int row = win_top_; row <= win_bottom_; ++row) {
    std::fill_n(&cells_[Index(win_left_, row)], win_right_ - win_left_ + 1, Cell{' ', attr_});
  }
  cursor_x_ = win_left_;
  cursor_y_ = win_top_;
  ++version_;
}

void TextScreen::ClrEol() {
  std::fill_n(&cells_[Index(cursor_x_, cursor_y_)], win_right_ - cursor_x_ + 1, Cell{' ', attr_});
  ++version_;
}

void TextScreen::Write(char ch) {
  switch (ch) {
    case '\r':
      cursor_x_ = win_left_;
      break;
    case '\n':
      LineFeed();
      break;
    case '\b':
      // Backspace stays on its line, as the console library's does.
      if (cursor_x_ > win_left_) --cursor_x_;
      break;
    case '\a':
      ++bells_;
      break;
    default:
      cells_[Index(cursor_x_, cursor_y_)] = Cell{static_cast<std::uint8_t>(ch), attr_};
      if (++cursor_x_ > win_right_) {
        cursor_x_ = win_left_;
        LineFeed();
      }
      break;
  }
  ++version_;
}

void TextScreen::Write(std::string_view text) {
  for (char ch : text) Write(ch);
}

void TextScreen::LineFeed() {
  if (cursor_y_ < win_bottom_) {
    ++cursor_y_;
  } else {
    Scroll();
  }
}

void TextScreen::Scroll() {
  const int width = win_right_ - win_left_ + 1;
  for (int row = win_top_; row < win_bottom_; ++row) {
    std::copy_n(&cells_[Index(win_left_, row + 1)], width, &cells_[Index(win_left_, row)]);
  }
  // The new line takes the current attribute, background included.
  std::fill_n(&cells_[Index(win_left_, win_bottom_)], width, Cell{' ', attr_});
}

TextScreen::Cell TextScreen::At(int column, int row) const {
  if (column < 1 || column > kColumns || row < 1 || row > kRows) return Cell{};
  return cells_[Index(column, row)];
}

std::string TextScreen::RowText(int row) const {
  std::string text;
  for (int column = 1; column <= kColumns; ++column) {
    text += static_cast<char>(At(column, row).ch);
  }
  return text;
}

}  // namespace pc
