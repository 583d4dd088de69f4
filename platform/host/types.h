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

// One cell of the PC's 80 x 25 text screen: a code page 437 character and
// its attribute byte, as in the PC's video memory.
struct ScreenCell {
  std::uint8_t ch = ' ';
  std::uint8_t attr = 0x07;
  friend bool operator==(ScreenCell, ScreenCell) = default;
};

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
