// The caller's telnet socket as the caller's line.
#include <string_view>

#include "lines/lines.h"
#include "platform/dos/dos.h"

namespace lines {
namespace {
// The one line whose output the exit procedure sends.
TelnetLine* line_to_flush = nullptr;
}  // namespace

TelnetLine::TelnetLine(host::Handle socket) : socket_(socket) {}

TelnetLine::~TelnetLine() {
  if (line_to_flush == this) line_to_flush = nullptr;
}

door::CallerLine::Opened TelnetLine::Open() {
  // Waits for a key sleep until the caller types or hangs up.
  dos::WatchForIdleWake(socket_.handle());
  if (!exit_installed_) {
    line_to_flush = this;
    previous_exit_ = dos::GetExitProc();
    dos::SetExitProc(FlushOnExit);
    exit_installed_ = true;
  }
  return Opened::kCaller;
}

void TelnetLine::FlushOnExit() {
  TelnetLine* line = line_to_flush;
  if (line == nullptr) return;
  line_to_flush = nullptr;
  line->socket_.Flush();
  dos::SetExitProc(line->previous_exit_);
}

void TelnetLine::Send(std::string_view bytes) {
  socket_.Send(bytes);
}

bool TelnetLine::ByteWaiting() {
  return socket_.ByteWaiting();
}

bool TelnetLine::Receive(char& byte) {
  for (;;) {
    if (socket_.ByteWaiting()) {
      byte = static_cast<char>(socket_.Receive());
      return true;
    }
    if (!LineUp()) return false;
    dos::ReleaseTimeSlice();
  }
}

bool TelnetLine::LineUp() {
  return socket_.LineUp() && !dos::IsHangUpSignal(dos::StopSignal());
}

void TelnetLine::CallEndsIn(double seconds) {
  socket_.EndWaitsAfter(seconds);
}

}  // namespace lines
