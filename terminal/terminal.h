// The serial edition's terminal layer: every screen of the door drawn on the
// sysop's local screen (rows 1 to 24, the caller's name on row 25) and sent
// to the caller through the serial port driver, keys from either side, the
// chain file and the watch over the call.
//
// It implements the terminal operations that door/door.h declares; this
// header adds what only the serial edition has.
#pragma once

#include <string_view>

#include "door/door.h"

namespace terminal_ops {

// Call state.
bool LocalMode();
bool AnsiEnabled();
void CheckCarrier();
bool RemoteInputEmpty();
void ShowStatusLine(std::string_view name);

void SendByte(char byte);
double SecondsSinceMidnight();
// The decimal number at the start of a text (blanks and a sign before it);
// 0 when there is none. Beyond 16 bits it stops at -32768 or 32767.
std::int16_t ParseNumber(std::string_view text);

// Tests: back to the state at program start.
void ResetTerminalForTesting();
// Tests: called in place of giving up the time slice on each pass of GetKey's
// wait that found no key, so a test can move the clock or type keys just in
// time. nullptr restores the real wait.
using IdleHook = void (*)();
void SetIdleHookForTesting(IdleHook hook);

}  // namespace terminal_ops
