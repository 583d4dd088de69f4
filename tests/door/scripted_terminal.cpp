/*
 * Keeps one scripted call and lets the tests reach it through free functions. Keys, hooks and the
 * end of the call go to its line, while all that was shown is read back from its screen. Reset
 * replaces the whole call, so references obtained before it must not be used afterwards.
 */
#include "tests/door/scripted_terminal.h"

#include <memory>
#include <utility>

namespace scripted {
namespace {

std::unique_ptr<Call>& TheCall() {
  static std::unique_ptr<Call> call = std::make_unique<Call>();
  return call;
}

std::string_view Prompt() {
  return door::kSerialEdition.pause_prompt;
}

}  // namespace

void Reset() {
  TheCall() = std::make_unique<Call>();
}

door::Terminal& Terminal() {
  return TheCall()->terminal;
}

void Keys(std::string_view keys) {
  TheCall()->line.Keys(keys);
}
void HangUp() {
  TheCall()->line.HangUp();
}
bool RanDry() {
  return TheCall()->line.RanDry();
}
bool CallHasEnded() {
  return TheCall()->line.Down();
}

void OnWait(std::function<void()> action) {
  TheCall()->line.OnWait(std::move(action));
}

void OnPause(std::function<void()> action) {
  Call& call = *TheCall();
  auto handled = std::make_shared<int>(0);
  // The line may look for a key several times at one pause, so the action runs only when the
  // prompt count has grown. The count is shared through a pointer because std::function may copy
  // the lambda.
  call.line.OnWait([&call, handled, action = std::move(action)] {
    const std::string& shown = call.screen.Transcript();
    if (shown.ends_with(Prompt()) && PauseCount() > *handled) {
      *handled = PauseCount();
      action();
    }
  });
}

const std::string& Transcript() {
  return TheCall()->screen.Transcript();
}
std::vector<Page> Pages() {
  return TheCall()->screen.Pages(Prompt());
}
const std::vector<Span>& Spans() {
  return TheCall()->screen.Spans();
}
const std::vector<std::string>& LocalLines() {
  return TheCall()->screen.LocalLines();
}

int PauseCount() {
  int count = 0;
  const std::string& shown = Transcript();
  for (std::size_t at = shown.find(Prompt()); at != std::string::npos;
       at = shown.find(Prompt(), at + 1)) {
    ++count;
  }
  return count;
}

Span ColorOf(std::string_view text) {
  for (const Span& span : Spans()) {
    if (span.text.find(text) != std::string::npos) return span;
  }
  return {-1, -1, ""};
}

}  // namespace scripted
