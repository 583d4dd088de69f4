// The PC console's display on the Windows console: the screen model written
// cell by cell into the console's own screen buffer, and the keys read as
// key events. A PC attribute byte is a Windows console attribute as it
// stands (the same four bits of foreground and of background), and a key
// event carries the PC's scan code.
#include <algorithm>
#include <array>
#include <atomic>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host::console {
namespace {

struct Console {
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  DWORD input_mode = 0;
  ULONGLONG last_show = 0;
  std::uint64_t shown_version = ~std::uint64_t{0};
  bool pending = false;
  bool active = false;
};

Console& TheConsole() {
  static Console& console = *new Console;
  return console;
}

// Read by the signal path, which may only touch these.
std::atomic<HANDLE> signal_input{nullptr};
std::atomic<DWORD> signal_input_mode{0};

constexpr ULONGLONG kRedrawAfterMs = 15;

bool WindowFits(HANDLE output) {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!GetConsoleScreenBufferInfo(output, &info)) return false;
  return info.srWindow.Right - info.srWindow.Left + 1 >= ScreenImage::kColumns &&
         info.srWindow.Bottom - info.srWindow.Top + 1 >= ScreenImage::kRows;
}

void Draw(Console& console, const ScreenImage& screen) {
  std::array<CHAR_INFO, ScreenImage::kColumns * ScreenImage::kRows> cells{};
  for (int i = 0; i < ScreenImage::kColumns * ScreenImage::kRows; ++i) {
    const ScreenCell cell = screen.cells[i];
    cells[i].Char.UnicodeChar = static_cast<WCHAR>(Cp437ToUnicode(cell.ch));
    cells[i].Attributes = cell.attr;
  }
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(console.output, &info);
  const SHORT top = info.srWindow.Top, left = info.srWindow.Left;
  SMALL_RECT area{left, top, static_cast<SHORT>(left + ScreenImage::kColumns - 1),
                  static_cast<SHORT>(top + ScreenImage::kRows - 1)};
  WriteConsoleOutputW(console.output, cells.data(), {ScreenImage::kColumns, ScreenImage::kRows},
                      {0, 0}, &area);
  SetConsoleCursorPosition(console.output, {static_cast<SHORT>(left + screen.cursor_column - 1),
                                            static_cast<SHORT>(top + screen.cursor_row - 1)});
  console.shown_version = screen.version;
  console.last_show = GetTickCount64();
  console.pending = false;
}

// The key a key event types, as the PC's keyboard gives it: a code page 437
// byte, or 0 and the scan code for a key without a character.
void Take(const KEY_EVENT_RECORD& key, std::deque<std::uint8_t>& keys, bool ctrl_c_breaks,
          bool& break_typed) {
  for (WORD repeat = 0; repeat < std::max<WORD>(key.wRepeatCount, 1); ++repeat) {
    const WCHAR typed = key.uChar.UnicodeChar;
    if (typed == 3 && ctrl_c_breaks) {
      break_typed = true;
    } else if (typed != 0) {
      const int byte = UnicodeToCp437(typed);
      if (byte >= 0) keys.push_back(static_cast<std::uint8_t>(byte));
    } else if (key.wVirtualScanCode != 0 && key.wVirtualKeyCode != VK_SHIFT &&
               key.wVirtualKeyCode != VK_CONTROL && key.wVirtualKeyCode != VK_MENU &&
               key.wVirtualKeyCode != VK_CAPITAL) {
      keys.push_back(0);
      keys.push_back(static_cast<std::uint8_t>(key.wVirtualScanCode));
    }
  }
}

}  // namespace

bool Start() {
  Console& console = TheConsole();
  console.input = GetStdHandle(STD_INPUT_HANDLE);
  console.output = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD output_mode = 0;
  if (!GetConsoleMode(console.input, &console.input_mode) ||
      !GetConsoleMode(console.output, &output_mode)) {
    return false;
  }
  signal_input_mode = console.input_mode;
  signal_input = console.input;
  // Ctrl-C is a key; no line editing, no echo, no mouse.
  SetConsoleMode(console.input, ENABLE_EXTENDED_FLAGS);
  console.active = true;
  return true;
}

bool Active() {
  return TheConsole().active;
}

bool WaitForFullSize(bool (*stop_asked)()) {
  Console& console = TheConsole();
  if (WindowFits(console.output)) return true;
  // A console window can be made larger from inside.
  CONSOLE_SCREEN_BUFFER_INFO info{};
  GetConsoleScreenBufferInfo(console.output, &info);
  const COORD size{std::max<SHORT>(info.dwSize.X, ScreenImage::kColumns),
                   std::max<SHORT>(info.dwSize.Y, ScreenImage::kRows)};
  SetConsoleScreenBufferSize(console.output, size);
  const SMALL_RECT window{0, 0, ScreenImage::kColumns - 1, ScreenImage::kRows - 1};
  SetConsoleWindowInfo(console.output, TRUE, &window);
  return WindowFits(console.output) && !stop_asked();
}

void Show(const ScreenImage& screen, bool now) {
  Console& console = TheConsole();
  if (!console.active || screen.version == console.shown_version) return;
  if (!now && GetTickCount64() - console.last_show < kRedrawAfterMs) {
    console.pending = true;
    return;
  }
  Draw(console, screen);
}

void ReadKeys(std::deque<std::uint8_t>& keys, bool ctrl_c_breaks, bool& break_typed) {
  break_typed = false;
  Console& console = TheConsole();
  if (!console.active) return;
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(console.input, &waiting) || waiting == 0) return;
    std::array<INPUT_RECORD, 32> events{};
    DWORD got = 0;
    if (!ReadConsoleInputW(console.input, events.data(), static_cast<DWORD>(events.size()), &got)) {
      return;
    }
    for (DWORD i = 0; i < got; ++i) {
      if (events[i].EventType == KEY_EVENT && events[i].Event.KeyEvent.bKeyDown) {
        Take(events[i].Event.KeyEvent, keys, ctrl_c_breaks, break_typed);
      }
    }
  }
}

void DiscardTypeAhead() {
  if (Active()) FlushConsoleInputBuffer(TheConsole().input);
}

// The last screen stays in the console's buffer, readable after the end.
void Stop(const ScreenImage& screen) {
  Console& console = TheConsole();
  if (!console.active) return;
  Draw(console, screen);
  SetConsoleMode(console.input, console.input_mode);
  signal_input = nullptr;
  console.active = false;
}

void RestoreFromSignal() {
  if (const HANDLE input = signal_input.load(); input != nullptr) {
    SetConsoleMode(input, signal_input_mode.load());
  }
}

Handle KeyboardHandle() {
  return win32::FromNative(TheConsole().input);
}

}  // namespace host::console
