// A scripted call for the door's tests, its fuzzer and its benchmark: the
// real terminal (door/terminal.h) over a caller's line that types keys from
// a script, with a local screen that keeps what the door shows (text with
// its colours, clears, the sysop's lines).
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/terminal.h"
#include "tests/support/doubles/doubles.h"

namespace scripted {

// Text shown in one colour pair.
struct Span {
  int fg = 15;
  int bg = 0;
  std::string text;
};

// One screen between two clears, as lines; a pause shows as its prompt.
using Page = std::vector<std::string>;

// The caller's line: each key of the script is a byte waiting, one after
// the other. The line goes down where the script says so, and when it runs
// out of keys.
class ScriptedLine : public door::CallerLine {
 public:
  void Keys(std::string_view keys);
  void HangUp();
  bool RanDry() const { return ran_dry_; }
  bool Down() const { return down_; }
  // Runs each time the door looks for a key, before it gets one.
  void OnWait(std::function<void()> action) { on_wait_ = std::move(action); }

  Opened Open() override { return Opened::kCaller; }
  void Send(std::string_view /*bytes*/) override {}
  bool ByteWaiting() override;
  bool Receive(char& byte) override;
  bool LineUp() override { return !down_; }

 private:
  std::deque<int> script_;
  bool down_ = false;
  bool ran_dry_ = false;
  int waits_after_down_ = 0;
  std::function<void()> on_wait_;
};

// The sysop's screen, kept as text; no keys are typed on it.
class CapturedScreen : public door::LocalScreen {
 public:
  // Everything shown: "\f" for each clear, line ends as CR LF, the pause
  // prompt and its erasing as they were written.
  const std::string& Transcript() const { return transcript_; }
  std::vector<Page> Pages(std::string_view pause_prompt) const;
  const std::vector<Span>& Spans() const { return spans_; }
  const std::vector<std::string>& LocalLines() const { return local_lines_; }
  const std::string& StatusName() const { return status_name_; }

  void Write(std::string_view text) override;
  void WriteLine(std::string_view text) override { local_lines_.emplace_back(text); }
  void SetColor(int foreground, int background) override {
    fg_ = foreground;
    bg_ = background;
  }
  void Clear() override { transcript_ += '\f'; }
  void ShowStatusLine(std::string_view name) override { status_name_ = name; }
  bool KeyWaiting() override { return false; }
  char ReadKey() override { return 0; }

 private:
  int fg_ = 15;
  int bg_ = 0;
  std::string transcript_;
  std::vector<Span> spans_;
  std::vector<std::string> local_lines_;
  std::string status_name_;
};

// The line, the screen and the terminal over them, in the serial edition
// unless told otherwise.
struct Call {
  explicit Call(const door::Edition& edition = door::kSerialEdition)
      : terminal(edition, line, &screen) {}
  ScriptedLine line;
  CapturedScreen screen;
  door::Terminal terminal;
};

// The program's start-up (door::Start) over a terminal that is already
// made: the sysop's lines go to its local screen, and the door runs on it.
class Program : public door::Program {
 public:
  explicit Program(door::Terminal& term) : term_(term) {}
  const door::Edition& BaseEdition() const override { return term_.edition(); }
  void TellSysop(std::string_view line) override { term_.WriteLocalLine(line); }
  void RunCall(const door::Call& call) override { door::RunDoor(term_, call); }

 private:
  door::Terminal& term_;
};

}  // namespace scripted
