// A scripted terminal for the door's tests: it implements every terminal
// operation of door/door.h, feeds keys from a script, records what the door
// shows (text with its colours, screen clears, pauses) and ends the call
// where the script says so.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace scripted {

// Text shown in one colour pair.
struct Span {
  int fg = 15;
  int bg = 0;
  std::string text;
};

// One screen between two clears, as lines; a pause shows as "[PAUSE]".
using Page = std::vector<std::string>;

// A fresh call: no keys, no output, the call not ended.
void Reset();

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

// Everything shown: "\f" for each clear, "[PAUSE]" for each pause, line ends
// as CR LF.
const std::string& Transcript();
std::vector<Page> Pages();
const std::vector<Span>& Spans();
// The colour pair of the first shown text that contains `text`; {-1, -1}
// when none does.
Span ColorOf(std::string_view text);
int PauseCount();
// The lines written on the local screen only.
const std::vector<std::string>& LocalLines();

}  // namespace scripted
