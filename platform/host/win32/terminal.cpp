// The Windows console as a terminal for standard I/O: raw mode is the
// console's input with no line editing, echo or Ctrl-C processing, and its
// output reading the door's ANSI sequences.
#include <atomic>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host {
namespace {

// Shared with the signal path, which may only touch these.
std::atomic<HANDLE> raw_input{nullptr};
std::atomic<HANDLE> raw_output{nullptr};
DWORD saved_input_mode = 0;
DWORD saved_output_mode = 0;

}  // namespace

bool IsTerminal(Handle handle) {
  DWORD mode = 0;
  return handle.IsOpen() && GetConsoleMode(win32::Native(handle), &mode) != 0;
}

bool EnterRawMode(Handle handle) {
  const HANDLE input = win32::Native(handle);
  if (!IsTerminal(handle) || !GetConsoleMode(input, &saved_input_mode)) return false;
  SetConsoleMode(input, ENABLE_VIRTUAL_TERMINAL_INPUT);
  raw_input = input;
  const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  if (GetConsoleMode(output, &saved_output_mode)) {
    SetConsoleMode(output, ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING |
                               DISABLE_NEWLINE_AUTO_RETURN);
    raw_output = output;
  }
  return true;
}

void RestoreTerminal() {
  if (const HANDLE input = raw_input.load(); input != nullptr) {
    SetConsoleMode(input, saved_input_mode);
  }
  if (const HANDLE output = raw_output.load(); output != nullptr) {
    SetConsoleMode(output, saved_output_mode);
  }
}

}  // namespace host
