// The telnet filter over libtelnet, and the socket under it.
#include "platform/socket_line/socket_line.h"

#include <libtelnet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace socket_line {
namespace {

// What the door agrees to. It echoes and suppresses go-ahead itself, and lets
// a client that asks send eight-bit bytes; it wants none of the client's own
// options (terminal type, window size, line mode), so libtelnet refuses them.
constexpr std::array<telnet_telopt_t, 4> kOptions = {{
    {TELNET_TELOPT_ECHO, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {-1, 0, 0},
}};

constexpr std::uint8_t kCr = 13;
constexpr std::uint8_t kLf = 10;

// Enough output to send at once, as a terminal's screen line or two.
constexpr std::size_t kSendAt = 4096;

}  // namespace

void TelnetFilter::Free::operator()(telnet_t* telnet) const {
  telnet_free(telnet);
}

TelnetFilter::TelnetFilter()
    : telnet_(telnet_init(kOptions.data(), &TelnetFilter::OnEvent, 0, this)) {
  telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_ECHO);
  telnet_negotiate(telnet_.get(), TELNET_WILL, TELNET_TELOPT_SGA);
}

TelnetFilter::~TelnetFilter() = default;

void TelnetFilter::FromClient(std::span<const std::uint8_t> bytes) {
  telnet_recv(telnet_.get(), reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void TelnetFilter::FromDoor(std::string_view bytes) {
  telnet_send(telnet_.get(), bytes.data(), bytes.size());
}

// libtelnet reports everything the stream carries as events: data (the
// keys), bytes to send (its negotiation answers and the door's escaped
// output), and commands, negotiation and sub-negotiation, which it has dealt
// with already and which the door has no use for.
void TelnetFilter::OnEvent(telnet_t* /*telnet*/, telnet_event_t* event, void* self) {
  auto* filter = static_cast<TelnetFilter*>(self);
  switch (event->type) {
    case TELNET_EV_DATA:
      filter->OnData(event->data.buffer, event->data.size);
      break;
    case TELNET_EV_SEND:
      filter->to_client_.append(event->data.buffer, event->data.size);
      break;
    default:
      break;
  }
}

// A telnet client ends a line with CR NUL or CR LF (NVT); the door takes
// Enter as one CR.
void TelnetFilter::OnData(const char* bytes, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    const bool pair_end = after_cr_ && (byte == 0 || byte == kLf);
    after_cr_ = byte == kCr;
    if (!pair_end) keys_.push_back(byte);
  }
}

SocketLine::SocketLine(int fd) : fd_(fd) {
  Flush();
}

SocketLine::~SocketLine() {
  Flush();
  ::close(fd_);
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

std::uint8_t SocketLine::Receive() {
  if (!ByteWaiting()) return 0;
  const std::uint8_t key = filter_.keys().front();
  filter_.keys().pop_front();
  return key;
}

bool SocketLine::WaitForInput(int timeout_ms) {
  if (ByteWaiting() || !up_) return true;
  pollfd watched{.fd = fd_, .events = POLLIN, .revents = 0};
  if (::poll(&watched, 1, timeout_ms) <= 0) return false;
  return ByteWaiting() || !up_;
}

void SocketLine::ReadAvailable() {
  std::array<std::uint8_t, 1024> buffer{};
  while (up_) {
    const ssize_t got = ::recv(fd_, buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (got > 0) {
      filter_.FromClient(std::span(buffer.data(), static_cast<std::size_t>(got)));
      if (static_cast<std::size_t>(got) < buffer.size()) return;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    LineDown();  // the client closed the connection (0), or it failed
  }
}

// The socket may be non-blocking as the BBS left it: a full send buffer
// waits for room, as the serial driver waits for its transmit ring.
void SocketLine::WriteAll(std::string_view bytes) {
  while (!bytes.empty() && up_) {
    const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    } else if (sent < 0 && errno == EINTR) {
      continue;
    } else if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd watched{.fd = fd_, .events = POLLOUT, .revents = 0};
      ::poll(&watched, 1, -1);
      if ((watched.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) LineDown();
    } else {
      LineDown();
    }
  }
}

// What is still unsent is dropped at the next Flush.
void SocketLine::LineDown() {
  up_ = false;
}

}  // namespace socket_line
