// The door's tests run the real terminal over a scripted call
// (tests/support/scripted_call): keys from a script, what the door shows
// kept with its colours, the call ended where the script says so. One call
// at a time, made afresh by Reset.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scripted_call/scripted_call.h"

namespace scripted {

// A fresh call: no keys, no output, the call not ended.
void Reset();
door::Terminal& Terminal();

// Keys for the door, taken one per GetKey (InputLine takes them too).
void Keys(std::string_view keys);
// The call ends when the door reaches this point of the script. A script
// that runs out of keys ends the call too, and RanDry() tells.
void HangUp();
bool RanDry();
bool CallHasEnded();
// Runs at every pause before it takes its key, to look at the data files
// while the door waits.
void OnPause(std::function<void()> action);

// Runs each time the door looks for a key, before it gets one (in place
// of an OnPause action).
void OnWait(std::function<void()> action);

// Everything shown: "\f" for each clear, line ends as CR LF.
const std::string& Transcript();
// The pages, each pause's prompt as a line "[PAUSE]".
std::vector<Page> Pages();
const std::vector<Span>& Spans();
// The colour pair of the first shown text that contains `text`; {-1, -1}
// when none does.
Span ColorOf(std::string_view text);
int PauseCount();
// The lines written on the local screen only.
const std::vector<std::string>& LocalLines();

}  // namespace scripted
