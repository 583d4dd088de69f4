// The host-neutral types of the host seam: what the layers above the seam
// may hold of the host without knowing which host it is. Every host
// (platform/host/posix/, platform/host/win32/) uses these as they stand; a
// host provides nothing for this header.
#pragma once

#include <cstdint>

namespace host {

// An open file, device, pipe, socket or directory as the host knows it: a
// descriptor on a POSIX host, a HANDLE or a SOCKET on Windows. Above the
// seam a handle is only held, compared and handed back to the seam; it is
// never read as a number, except that a number a BBS hands over (the
// DOOR32.SYS socket) is made into one with FromNative.
class Handle {
 public:
  constexpr Handle() = default;
  static constexpr Handle FromNative(std::intptr_t native) { return Handle(native); }
  constexpr std::intptr_t Native() const { return native_; }
  constexpr bool IsOpen() const { return native_ != kNone; }
  friend constexpr bool operator==(Handle, Handle) = default;

 private:
  // -1 is no handle on either host (INVALID_HANDLE_VALUE, INVALID_SOCKET).
  static constexpr std::intptr_t kNone = -1;
  constexpr explicit Handle(std::intptr_t native) : native_(native) {}
  std::intptr_t native_ = kNone;
};

// What stands at a name: the name itself (a link is kLink), or what it
// leads to (a link to nothing is kMissing).
enum class FileKind { kMissing, kRegular, kDirectory, kLink, kFifo, kDevice, kSocket };

// One cell of the PC's 80 x 25 text screen: a code page 437 character and
// its attribute byte, as in the PC's video memory.
struct ScreenCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(ScreenCell, ScreenCell) = default;
};

// The glyph that code page 437 shows for a byte (1-31 and 127-255 included),
// and the byte that shows a glyph, or -1. Shared by every host's display
// (platform/host/cp437.cpp).
char32_t Cp437ToUnicode(std::uint8_t byte);
int UnicodeToCp437(char32_t glyph);

// PC scan codes of the keys that arrive as 0 and a code, as every host's
// keyboard gives them.
namespace scan {
inline constexpr std::uint8_t kF1 = 0x3B, kF10 = 0x44;
inline constexpr std::uint8_t kHome = 0x47, kUp = 0x48, kPageUp = 0x49, kLeft = 0x4B, kRight = 0x4D,
                              kEnd = 0x4F, kDown = 0x50, kPageDown = 0x51, kInsert = 0x52,
                              kDelete = 0x53;
}  // namespace scan

// A view of the whole text screen for the host's display: the cells row by
// row from the top left, the cursor (columns and rows from 1), the bells rung
// so far, and a count that every change bumps.
struct ScreenImage {
  static constexpr int kColumns = 80;
  static constexpr int kRows = 25;
  const ScreenCell* cells = nullptr;  // kColumns * kRows of them
  int cursor_column = 1;
  int cursor_row = 1;
  unsigned bells = 0;
  std::uint64_t version = 0;
  ScreenCell At(int column, int row) const { return cells[(row - 1) * kColumns + column - 1]; }
};

}  // namespace host
