#include "tests/door/scripted_terminal.h"

#include <deque>
#include <stdexcept>
#include <utility>

#include "door/door.h"
#include "platform/dos/dos.h"

namespace scripted {
namespace {

constexpr int kHangUpMark = -1;
// A door that keeps asking for keys after the call has ended would hang the
// real program; here it fails the test.
constexpr int kGetKeyLimitAfterEnd = 1000;

struct State {
  std::deque<int> script;
  bool ended = false;
  bool ran_dry = false;
  int keys_after_end = 0;
  int fg = 15;
  int bg = 0;
  std::string transcript;
  std::vector<Span> spans;
  int pauses = 0;
  std::vector<std::string> local_lines;
  door::CallInfo call_info;
  std::function<void()> on_pause;
};

State& S() {
  static State state;
  return state;
}

void Show(std::string_view text) {
  State& s = S();
  s.transcript += text;
  if (s.spans.empty() || s.spans.back().fg != s.fg || s.spans.back().bg != s.bg) {
    s.spans.push_back({s.fg, s.bg, ""});
  }
  s.spans.back().text += text;
}

char NextKey() {
  State& s = S();
  if (s.ended) {
    if (++s.keys_after_end > kGetKeyLimitAfterEnd) {
      throw std::runtime_error("the door keeps waiting for keys after the call ended");
    }
    return 0;
  }
  if (s.script.empty()) {
    s.ran_dry = true;
    s.ended = true;
    return 0;
  }
  const int key = s.script.front();
  s.script.pop_front();
  if (key == kHangUpMark) {
    s.ended = true;
    return 0;
  }
  return static_cast<char>(key);
}

void EditLine(std::string& text, int max_length, bool upper_case) {
  if (S().ended) return;
  std::string kept;
  for (;;) {
    char key = NextKey();
    if (S().ended) break;
    if (upper_case && key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    if (key == '\r' || key == 14) break;
    if (key >= 32 && key <= 126) {
      if (static_cast<int>(kept.size()) < max_length) {
        kept += key;
        Show(std::string(1, key));
      }
    } else if (key == 8 && !kept.empty()) {
      kept.pop_back();
      Show("\b \b");
    }
  }
  text = kept;
  terminal_ops::NewLine();
}

}  // namespace

void Reset() {
  S() = State{};
}

void Keys(std::string_view keys) {
  for (const char key : keys) S().script.push_back(static_cast<unsigned char>(key));
}
void HangUp() {
  S().script.push_back(kHangUpMark);
}
bool RanDry() {
  return S().ran_dry;
}
bool CallHasEnded() {
  return S().ended;
}
void OnPause(std::function<void()> action) {
  S().on_pause = std::move(action);
}

const std::string& Transcript() {
  return S().transcript;
}
const std::vector<Span>& Spans() {
  return S().spans;
}
int PauseCount() {
  return S().pauses;
}
const std::vector<std::string>& LocalLines() {
  return S().local_lines;
}

std::vector<Page> Pages() {
  std::vector<Page> pages;
  std::string_view rest = S().transcript;
  // What is shown before the first clear is a page too.
  while (true) {
    const std::size_t clear = rest.find('\f');
    std::string_view page_text = rest.substr(0, clear);
    Page page;
    while (!page_text.empty()) {
      const std::size_t end = page_text.find("\r\n");
      page.emplace_back(page_text.substr(0, end));
      if (end == std::string_view::npos) break;
      page_text.remove_prefix(end + 2);
    }
    pages.push_back(page);
    if (clear == std::string_view::npos) break;
    rest.remove_prefix(clear + 1);
  }
  return pages;
}

Span ColorOf(std::string_view text) {
  for (const Span& span : S().spans) {
    if (span.text.find(text) != std::string::npos) return span;
  }
  return {-1, -1, ""};
}

}  // namespace scripted

// ---------------------------------------------------------------------------
// The terminal operations, as the door sees them.
namespace terminal_ops {

void SetColor(int foreground, int background) {
  scripted::S().fg = foreground;
  scripted::S().bg = background;
}

void Print(std::string_view text) {
  if (scripted::S().ended) return;
  text = text.substr(0, 160);
  // Every line end turns the colour back to white on black, as both
  // editions' layers do.
  for (const char c : text) {
    if (c == '\n') SetColor(15, 0);
    scripted::Show(std::string(1, c));
  }
}

void PrintLine(std::string_view text) {
  Print(text);
  NewLine();
}

void NewLine() {
  Print("\r\n");
}

void Pause() {
  if (scripted::S().ended) return;
  ++scripted::S().pauses;
  scripted::Show("[PAUSE]");
  if (scripted::S().on_pause) scripted::S().on_pause();
  scripted::NextKey();
}

void ClearScreen() {
  scripted::Show("\f");
}

char GetKey() {
  return scripted::NextKey();
}

void InputLine(std::string& text, int max_length) {
  scripted::EditLine(text, max_length, false);
}
void InputLineUpper(std::string& text, int max_length) {
  scripted::EditLine(text, max_length, true);
}

void ReadChainFile() {
  dos::TextFile chain;
  if (chain.TryOpenRead(dos::ParamStr(1)) != dos::kOk) {
    WriteLocalLine("ERROR: chain file not found.");
    dos::Halt(0);
  }
  scripted::S().call_info = door::ReadCallInfo(chain, 160);
  chain.Close();
}

void TerminalOpen() {}

const door::CallInfo& GetCallInfo() {
  return scripted::S().call_info;
}

bool CallEnded() {
  return scripted::S().ended;
}

void WriteLocalLine(std::string_view text) {
  scripted::S().local_lines.emplace_back(text);
}

}  // namespace terminal_ops
