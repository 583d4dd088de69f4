// The socket under the telnet filter, over the host seam.
#include "platform/socket_line/socket_line.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace socket_line {
namespace {

// Output gathers up to this much between two looks at the input, so that a
// long listing goes out in few system calls; a key wait sends the rest.
constexpr std::size_t kSendAt = 64 * 1024;

constexpr double kSecondsPerDay = 24.0 * 60 * 60;

// The DOS clock, which the tests can set: the line's limits follow it.
double Now() {
  const dos::TimeOfDay now = dos::GetTime();
  return now.hours * 3600.0 + now.minutes * 60.0 + now.seconds + now.hundredths / 100.0;
}

double SecondsSince(double start) {
  const double elapsed = Now() - start;
  return elapsed < 0 ? elapsed + kSecondsPerDay : elapsed;  // across midnight
}

}  // namespace

bool IsConnectedSocket(host::Handle socket) {
  return host::IsConnectedSocket(socket);
}

SocketLine::SocketLine(host::Handle socket) : socket_(socket) {
  // The line sends whole pieces itself (at a key wait, or when enough has
  // gathered): holding back a piece's tail until the client acknowledges
  // the last one (Nagle) would only make the caller wait.
  host::PrepareCallerSocket(socket_);
  Flush();
}

SocketLine::~SocketLine() {
  Flush();
  host::CloseSocket(socket_);
}

void SocketLine::Send(std::string_view bytes) {
  if (!up_) return;
  filter_.FromDoor(bytes);
  if (filter_.ToClient().size() >= kSendAt) Flush();
}

void SocketLine::Flush() {
  std::string& out = filter_.ToClient();
  if (up_ && !out.empty()) WriteAll(out);
  out.clear();
}

bool SocketLine::ByteWaiting() {
  if (filter_.keys().empty()) {
    Flush();
    ReadAvailable();
    // The answers to what the client just negotiated go out at once.
    Flush();
  }
  return !filter_.keys().empty();
}

void SocketLine::EndWaitsAfter(double seconds) {
  call_end_set_ = true;
  call_end_start_ = Now();
  call_end_after_ = seconds;
}

std::uint8_t SocketLine::Receive() {
  if (!ByteWaiting()) return 0;
  const std::uint8_t key = filter_.keys().front();
  filter_.keys().pop_front();
  return key;
}

bool SocketLine::WaitForInput(int timeout_ms) {
  if (ByteWaiting() || !up_) return true;
  host::Watch watched{.handle = socket_, .read = true};
  if (host::WaitFor(std::span(&watched, 1), timeout_ms) <= 0) return false;
  return ByteWaiting() || !up_;
}

void SocketLine::ReadAvailable() {
  std::array<std::uint8_t, 1024> buffer{};
  while (up_) {
    std::size_t got = 0;
    const int error = host::SocketReceive(socket_, buffer, got);
    if (error == dos::kOk && got > 0) {
      filter_.FromClient(std::span(buffer.data(), got));
      if (got < buffer.size()) return;
      continue;
    }
    if (error == host::kWouldBlock) break;
    LineDown();  // the client closed the connection (0), or it failed
  }
  if (filter_.Failed()) LineDown();
}

// A full send buffer waits for room, as the serial driver waits for its
// transmit ring, but never without a limit: the send itself never blocks,
// whether or not the BBS left the socket blocking. The limit runs from the
// first wait for these bytes, and a little progress does not restart it: a
// client that reads nothing still lets the kernel move a few kB now and then.
void SocketLine::WriteAll(std::string_view bytes) {
  bool waited = false;
  double waiting_since = 0;
  while (!bytes.empty() && up_) {
    std::size_t sent = 0;
    const auto piece = std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    const int error = host::SocketSend(socket_, piece, sent);
    if (error == dos::kOk && sent > 0) {
      bytes.remove_prefix(sent);
    } else if (error == host::kWouldBlock) {
      if (!waited) waiting_since = Now();
      waited = true;
      if (!WaitForRoom(waiting_since)) LineDown();
    } else {
      LineDown();
    }
  }
}

double SocketLine::SecondsToGiveUp(double waiting_since) const {
  double left = kStallLimitSeconds - SecondsSince(waiting_since);
  if (call_end_set_) left = std::min(left, call_end_after_ - SecondsSince(call_end_start_));
  return left;
}

bool SocketLine::WaitForRoom(double waiting_since) {
  if (dos::IsHangUpSignal(dos::StopSignal())) return false;
  const double left = SecondsToGiveUp(waiting_since);
  if (left <= 0) return false;
  // A signal or a step of the test clock wakes the wait as room does.
  const bool room = dos::SleepUntilRoom(socket_, static_cast<int>(left * 1000) + 10);
  // Woken by the limit itself: the client has not taken these bytes in time.
  return room || SecondsToGiveUp(waiting_since) > 0;
}

// What is still unsent is dropped at the next Flush.
void SocketLine::LineDown() {
  up_ = false;
}

}  // namespace socket_line
