// Running a piece of the serial door in-process as the program would run it:
// with its command line, the driver's exit procedure installed first, and the
// program's end (normal, Halt or run-time error) caught instead of ending
// the test process.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "door/terminal.h"
#include "lines/lines.h"

namespace terminal_test {

// The PC console as the door's local screen, calling `on_idle` each time the
// terminal's wait has found no key on either side: where a test types the
// next key, moves the clock or drops the carrier.
class WatchedScreen : public lines::PcScreen {
 public:
  explicit WatchedScreen(void (*on_idle)()) : on_idle_(on_idle) {}
  bool KeyWaiting() override {
    if (PcScreen::KeyWaiting()) return true;
    if (on_idle_ != nullptr) on_idle_();
    return PcScreen::KeyWaiting();
  }

 private:
  void (*on_idle_)();
};

struct ProgramEnd {
  int exit_code = -1;
  std::string report;  // the run-time error report, empty for a plain end
};

// Start-up as the door does it, for a terminal the test holds: the call from
// parameter 1 (a refusal on the local screen, ending the program), then the
// line.
void OpenCall(door::Terminal& term);

// Runs `body` as the program "morvanti" with these parameters.
ProgramEnd RunAsProgram(const std::vector<std::string>& params, const std::function<void()>& body);

// A chain file of 19 lines as a BBS writes it for a local ANSI caller, with
// the given lines (numbered from 1) replaced.
std::string ChainFile(const std::map<int, std::string>& replaced_lines = {});

}  // namespace terminal_test
