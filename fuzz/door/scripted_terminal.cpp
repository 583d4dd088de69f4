/*
 * Runs the door's terminal operations on one shared call object, with keys taken from a script
 * instead of a caller. Reset starts a call; input then draws keys through NextKey, while Print
 * gathers text that NewLine moves into the kept lines. Asking for a key past the script's end sets
 * the ended flag, after which input and printing do nothing more.
 */
#include "fuzz/door/scripted_terminal.h"

#include "door/door.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos/dos.h"

namespace scripted_terminal {
namespace {

// A door that keeps asking for keys after its call has ended would never
// go back to the BBS.
constexpr int kKeysAfterEndLimit = 1000;
// Applies to each Print, not to the whole line: two prints of 160 characters make a line of 320.
constexpr std::size_t kPrintLimit = 160;

struct Call {
  std::string keys;
  std::size_t next = 0;
  bool ended = false;
  int keys_after_end = 0;
  bool keep_lines = false;
  std::string line;
  std::vector<std::string> lines;
  door::CallInfo call_info;
};

Call& TheCall() {
  static Call call;
  return call;
}

char NextKey() {
  Call& call = TheCall();
  if (call.ended) {
    fuzz::Check(++call.keys_after_end <= kKeysAfterEndLimit,
                "the door keeps waiting for keys after the call ended");
    return 0;
  }
  // The call ends on the request after the last key, so a script of "k" serves one Pause and ends
  // at the second.
  if (call.next == call.keys.size()) {
    call.ended = true;
    return 0;
  }
  return call.keys[call.next++];
}

void EditLine(std::string& text, int max_length, bool upper_case) {
  if (TheCall().ended) return;
  std::string kept;
  for (;;) {
    char key = NextKey();
    // A scripted key may itself be 0, so the flag, not the key, tells that the call ended.
    if (TheCall().ended) break;
    if (upper_case && key >= 'a' && key <= 'z') key = static_cast<char>(key - 'a' + 'A');
    if (key == '\r') break;
    if (key >= 32 && key <= 126) {
      if (static_cast<int>(kept.size()) < max_length) kept += key;
    } else if (key == 8 && !kept.empty()) {
      kept.pop_back();
    }
  }
  // Keys typed before the call ended still count: "ab" without Enter gives "ab". A call that had
  // already ended leaves the text untouched.
  text = kept;
  terminal_ops::NewLine();
}

}  // namespace

void Reset(std::string_view keys, bool keep_lines) {
  Call& call = TheCall();
  call.keep_lines = keep_lines;
  call.keys.assign(keys);
  call.next = 0;
  call.ended = false;
  call.keys_after_end = 0;
  call.line.clear();
  call.lines.clear();
}

bool CallHasEnded() {
  return TheCall().ended;
}

const std::vector<std::string>& Lines() {
  return TheCall().lines;
}

}  // namespace scripted_terminal

namespace terminal_ops {

using scripted_terminal::TheCall;

void SetColor(int /*foreground*/, int /*background*/) {}

void Print(std::string_view text) {
  auto& call = TheCall();
  if (!call.ended && call.keep_lines)
    call.line.append(text.substr(0, scripted_terminal::kPrintLimit));
}

void PrintLine(std::string_view text) {
  Print(text);
  NewLine();
}

void NewLine() {
  auto& call = TheCall();
  if (call.ended || !call.keep_lines) return;
  call.lines.push_back(std::move(call.line));
  // A moved-from string has no specified content, so it is emptied before the next Print appends.
  call.line.clear();
}

void Pause() {
  if (!TheCall().ended) scripted_terminal::NextKey();
}

void ClearScreen() {}

char GetKey() {
  return scripted_terminal::NextKey();
}

void InputLine(std::string& text, int max_length) {
  scripted_terminal::EditLine(text, max_length, false);
}
void InputLineUpper(std::string& text, int max_length) {
  scripted_terminal::EditLine(text, max_length, true);
}

void ReadChainFile() {
  dos::TextFile chain;
  if (chain.TryOpenRead(dos::ParamStr(1)) != dos::kOk) dos::Halt(0);
  TheCall().call_info = door::ReadCallInfo(chain, 160);
  chain.Close();
}

void TerminalOpen() {}

const door::CallInfo& GetCallInfo() {
  return TheCall().call_info;
}

bool CallEnded() {
  return TheCall().ended;
}

void WriteLocalLine(std::string_view /*text*/) {}

}  // namespace terminal_ops
