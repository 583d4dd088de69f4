// The console's hooks for tests: a scripted keyboard, a break, a look at
// every read that finds no key, and a fresh console. No program includes
// this header.
#pragma once

#include <string_view>

#include "platform/pc_console/pc_console.h"

namespace pc {

// Keys typed on the scripted keyboard (a 0 byte followed by a scan
// code makes an extended key), and a break as SIGINT would give it.
void PushKeys(std::string_view keys);
void PushBreakForTesting();
// Called when a read finds no key, so a test can feed keys just in time or
// end the run.
using KeyboardIdleHook = void (*)();
void SetKeyboardIdleHookForTesting(KeyboardIdleHook hook);
void ResetConsoleForTesting();

}  // namespace pc
