// The host terminal behind the PC console: shows the screen model there and
// reads the keys typed on it. Private to the console library.
#pragma once

#include <cstdint>
#include <deque>

#include "platform/pc_console/pc_console.h"

namespace pc::host_terminal {

// Takes over the terminal on standard input and output; false when there is
// none (or curses cannot drive it), and the console stays headless.
bool Start();
bool Active();

// Until the terminal has at least 80 x 25 cells: a few lines saying so,
// redrawn whenever the window changes size. False when the sysop gives up
// (Q, Esc or Ctrl-C) or a signal asks the program to end.
bool WaitForFullSize();

// Brings the terminal up to date with the model. Unless `now` is set, a
// redraw that follows the last one within a few milliseconds waits for a
// later call, so a polling loop does not redraw for every character.
void Show(const TextScreen& screen, bool now);

// Moves the keys typed so far into `keys` as PC key codes (extended keys as
// 0 and a scan code). With `ctrl_c_breaks`, Ctrl-C sets `break_typed`
// instead of being a key.
void ReadKeys(std::deque<std::uint8_t>& keys, bool ctrl_c_breaks, bool& break_typed);
void DiscardTypeAhead();

// Gives the terminal back, with the model's last screen left readable on it.
void Stop(const TextScreen& screen);

// For a signal handler that must end the program at once: the terminal's
// settings back and its screen modes reset. Only async-signal-safe calls.
void RestoreFromSignal();

// The code page 437 byte that shows `glyph`, or -1.
int UnicodeToCp437(char32_t glyph);

}  // namespace pc::host_terminal
