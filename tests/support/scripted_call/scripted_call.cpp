#include "tests/support/scripted_call/scripted_call.h"
#include "tests/support/doubles/doubles.h"

#include <stdexcept>

namespace scripted {
namespace {

constexpr int kHangUpMark = -1;
// A door that keeps asking for keys after the call has ended would hang the
// real program; here it ends the run with an error.
constexpr int kWaitsAfterDownLimit = 1000;

}  // namespace

void ScriptedLine::Keys(std::string_view keys) {
  for (const char key : keys) script_.push_back(static_cast<unsigned char>(key));
}

void ScriptedLine::HangUp() {
  script_.push_back(kHangUpMark);
}

bool ScriptedLine::ByteWaiting() {
  if (down_) {
    if (++waits_after_down_ > kWaitsAfterDownLimit) {
      throw std::runtime_error("the door keeps waiting for keys after the call ended");
    }
    return false;
  }
  if (on_wait_) on_wait_();
  if (script_.empty()) {
    ran_dry_ = true;
    down_ = true;
    return false;
  }
  if (script_.front() == kHangUpMark) {
    script_.pop_front();
    down_ = true;
    return false;
  }
  return true;
}

bool ScriptedLine::Receive(char& byte) {
  if (!ByteWaiting()) return false;
  byte = static_cast<char>(script_.front());
  script_.pop_front();
  return true;
}

void CapturedScreen::Write(std::string_view text) {
  transcript_ += text;
  if (spans_.empty() || spans_.back().fg != fg_ || spans_.back().bg != bg_) {
    spans_.push_back({fg_, bg_, ""});
  }
  spans_.back().text += text;
}

std::vector<Page> CapturedScreen::Pages(std::string_view pause_prompt) const {
  // A pause's prompt stands as it was shown, without its erasing.
  std::string shown = transcript_;
  std::string erased(pause_prompt);
  for (std::size_t i = 0; i < pause_prompt.size(); ++i) erased += "\b \b";
  for (std::size_t at = shown.find(erased); at != std::string::npos; at = shown.find(erased, at)) {
    shown.erase(at + pause_prompt.size(), erased.size() - pause_prompt.size());
    at += pause_prompt.size();
  }

  std::vector<Page> pages;
  std::string_view rest = shown;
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

}  // namespace scripted
