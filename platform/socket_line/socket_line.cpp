// The telnet filter over libtelnet, and the socket under it.
#include "platform/socket_line/socket_line.h"

#include <libtelnet.h>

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

// What the door agrees to when the client asks. It echoes and suppresses
// go-ahead itself, and lets a client that asks send eight-bit bytes; it wants
// none of the client's own options (terminal type, window size, line mode),
// so libtelnet refuses them. The door opens no negotiation: the BBS has put
// the client in character mode before it started the door, and a BBS that
// relays the door's bytes itself (Synchronet's socket I/O) would show an
// offer to the caller as text.
constexpr std::array<telnet_telopt_t, 4> kOptions = {{
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
}};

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

void TelnetFilter::Free::operator()(telnet_t* telnet) const {
  telnet_free(telnet);
}

TelnetFilter::TelnetFilter()
    : telnet_(telnet_init(kOptions.data(), &TelnetFilter::OnEvent, 0, this)) {}

TelnetFilter::~TelnetFilter() = default;

// One byte at a time, so that the framing is known for every byte libtelnet
// passes on; a caller types a few bytes a read.
void TelnetFilter::FromClient(std::span<const std::uint8_t> bytes) {
  for (const std::uint8_t byte : bytes) {
    FollowFraming(byte);
    telnet_recv(telnet_.get(), reinterpret_cast<const char*>(&byte), 1);
  }
}

void TelnetFilter::FollowFraming(std::uint8_t byte) {
  switch (framing_) {
    case Framing::kData:
      if (byte == TELNET_IAC) framing_ = Framing::kCommand;
      break;
    case Framing::kCommand:
      if (byte == TELNET_SB) {
        framing_ = Framing::kSub;
      } else if (byte == TELNET_WILL || byte == TELNET_WONT || byte == TELNET_DO ||
                 byte == TELNET_DONT) {
        framing_ = Framing::kOption;
      } else {
        framing_ = Framing::kData;  // a command, or IAC IAC: a data byte 0xFF
      }
      break;
    case Framing::kOption:
      framing_ = Framing::kData;
      break;
    case Framing::kSub:
      if (byte == TELNET_IAC) framing_ = Framing::kSubCommand;
      break;
    case Framing::kSubCommand:
      // Only IAC SE ends it; IAC IAC is a 0xFF of its contents, and after
      // IAC and anything else the rest is still the client's sub-negotiation.
      framing_ = byte == TELNET_SE ? Framing::kData : Framing::kSub;
      break;
  }
}

void TelnetFilter::FromDoor(std::string_view bytes) {
  // The door's output is escaped only at an IAC byte, which its lists and
  // screens hardly ever hold: anything else goes out as it stands, without
  // the filter's event for each piece.
  if (bytes.find(static_cast<char>(TELNET_IAC)) == std::string_view::npos) {
    to_client_.append(bytes);
    return;
  }
  telnet_send(telnet_.get(), bytes.data(), bytes.size());
}

// libtelnet reports everything the stream carries as events: data (the
// keys), bytes to send (its negotiation answers and the door's escaped
// output), warnings and errors, and commands, negotiation and
// sub-negotiation, which it has dealt with already and which the door has no
// use for.
void TelnetFilter::OnEvent(telnet_t* /*telnet*/, telnet_event_t* event, void* self) {
  auto* filter = static_cast<TelnetFilter*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      // The byte just given was inside a sub-negotiation (see framing_).
      if (filter->framing_ != Framing::kSub && filter->framing_ != Framing::kSubCommand &&
          !filter->failed_) {
        filter->OnData(event->data.buffer, event->data.size);
      }
      break;
    case TELNET_EV_SEND:
      filter->to_client_.append(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_WARNING:
      // libtelnet has found its way back to the data; framing_ drops what
      // it passes on of a sub-negotiation that it gave up.
      break;
    case TELNET_EV_ERROR:
      filter->failed_ = true;  // fatal: the stream cannot be read from here on
      break;
    default:
      break;
  }
}

void TelnetFilter::OnData(const char* bytes, std::size_t size) {
  keys_.insert(keys_.end(), bytes, bytes + size);
}

bool IsConnectedSocket(host::Handle socket) {
  return host::IsConnectedSocket(socket);
}

SocketLine::SocketLine(host::Handle socket) : socket_(socket) {
  // The line sends whole pieces itself (at a key wait, or when enough has
  // gathered): holding back a piece's tail until the client acknowledges
  // the last one (Nagle) would only make the caller wait.
  host::SendWithoutDelay(socket_);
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
