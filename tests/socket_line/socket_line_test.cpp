// The socket line over a socket pair whose far end plays the caller's
// telnet client.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/socket_line/socket_line.h"
#include "tests/support/doubles/doubles.h"

namespace {

using socket_line::SocketLine;

// A connected pair: the door's end for SocketLine, the client's end here.
class SocketLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    door_fd_ = fds[0];
    client_ = fds[1];
  }
  void TearDown() override {
    if (client_ >= 0) ::close(client_);
  }
  void ClientSends(const std::string& bytes) const {
    ASSERT_EQ(::write(client_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // What the door has sent so far.
  std::string ClientReads() const {
    std::string got;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::recv(client_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    return got;
  }
  void ClientHangsUp() {
    ::close(client_);
    client_ = -1;
  }

  int door_fd_ = -1;
  int client_ = -1;
};

TEST_F(SocketLineTest, TalksTelnetOverTheSocket) {
  SocketLine line(host::Handle::FromNative(door_fd_));
  EXPECT_EQ(ClientReads(), "") << "the door opens no negotiation";
  EXPECT_FALSE(line.ByteWaiting());
  EXPECT_EQ(line.Receive(), 0);
  ClientSends(
      "\xff\xfb\x1f"
      "A\r");
  ClientSends(std::string("\0b", 2));
  ASSERT_TRUE(line.WaitForInput(5000));
  std::string keys;
  while (line.ByteWaiting()) keys.push_back(static_cast<char>(line.Receive()));
  // The CR NUL split between two reads comes through whole, for the
  // terminal to take as one Enter.
  EXPECT_EQ(keys, std::string("A\r\0b", 4));
  // The answer to the client's offer went out while the door looked at its input.
  EXPECT_EQ(ClientReads(), "\xff\xfe\x1f");
  line.Send("\x1b[1;33mMorvanti\xff\r\n");
  line.Flush();
  EXPECT_EQ(ClientReads(), "\x1b[1;33mMorvanti\xff\xff\r\n");
  EXPECT_TRUE(line.LineUp());
}

// A telnet client's "synch" (RFC 854): IAC DM, the DM sent as urgent data,
// which only TCP carries. The caller's key after it is still a key.
TEST(SocketLineOverTcp, AClientsSynchLosesNoKey) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
  const int client = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), size), 0);
  const int door = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  ASSERT_GE(door, 0);
  SocketLine line(host::Handle::FromNative(door));

  const char iac = '\xff';
  const char dm = '\xf2';
  ASSERT_EQ(::send(client, &iac, 1, 0), 1);
  ASSERT_EQ(::send(client, &dm, 1, MSG_OOB), 1);
  ASSERT_EQ(::send(client, "Q", 1, 0), 1);
  std::string keys;
  while (keys.size() < 1 && line.WaitForInput(5000)) {
    while (line.ByteWaiting()) keys.push_back(static_cast<char>(line.Receive()));
  }
  EXPECT_EQ(keys, "Q");
  ::close(client);
}

TEST_F(SocketLineTest, OutputWaitsForTheNextLookAtTheInput) {
  SocketLine line(host::Handle::FromNative(door_fd_));
  ClientReads();
  line.Send("menu");
  EXPECT_EQ(ClientReads(), "");
  EXPECT_FALSE(line.ByteWaiting());
  EXPECT_EQ(ClientReads(), "menu");
}

TEST_F(SocketLineTest, TheClientClosingIsAHangUp) {
  SocketLine line(host::Handle::FromNative(door_fd_));
  ClientSends("x");
  ClientHangsUp();
  // The key sent before the close still arrives, then the line is down.
  ASSERT_TRUE(line.WaitForInput(5000));
  EXPECT_EQ(line.Receive(), 'x');
  EXPECT_TRUE(line.WaitForInput(-1));
  EXPECT_FALSE(line.LineUp());
  EXPECT_FALSE(line.ByteWaiting());
  // Output to a closed connection is dropped, and raises no SIGPIPE.
  line.Send(std::string(10000, 'z'));
  line.Flush();
  EXPECT_FALSE(line.LineUp());
}

TEST_F(SocketLineTest, WaitForInputSleepsUntilTheTimeoutWithNothingComing) {
  SocketLine line(host::Handle::FromNative(door_fd_));
  EXPECT_FALSE(line.WaitForInput(20));
  EXPECT_TRUE(line.LineUp());
}

TEST_F(SocketLineTest, TheEndSendsWhatIsLeftAndClosesTheSocket) {
  {
    SocketLine line(host::Handle::FromNative(door_fd_));
    line.Send("bye");
  }
  EXPECT_EQ(ClientReads(), "bye");
  char byte = 0;
  EXPECT_EQ(::recv(client_, &byte, 1, 0), 0) << "the socket is closed";
}

// A client that reads nothing: the door's Send waits, on the settable clock,
// until a limit gives up on it. Gives the seconds the clock was advanced
// until then, -1 when Send was still waiting after ten minutes of them.
// With `call_ends_after`, the call ends that many seconds after the start.
double SecondsUntilSendGivesUp(SocketLine& line, double call_ends_after = -1) {
  dos::SetClockForTesting(12 * 3600);
  if (call_ends_after >= 0) line.EndWaitsAfter(call_ends_after);
  std::atomic<bool> returned{false};
  std::thread door([&] {
    line.Send(std::string(8 << 20, 'z'));
    returned = true;
  });
  double advanced = 0;
  while (!returned && advanced < 600) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dos::AdvanceClockForTesting(0.5);
    advanced += 0.5;
  }
  // A Send that never gives up is unblocked, for the thread to end.
  if (!returned) ::shutdown(static_cast<int>(line.handle().Native()), SHUT_RDWR);
  door.join();
  dos::UseRealClock();
  return returned && advanced < 600 ? advanced : -1;
}

TEST_F(SocketLineTest, AClientThatTakesNothingForAMinuteIsAHangUp) {
  SocketLine line(host::Handle::FromNative(door_fd_));
  const double seconds = SecondsUntilSendGivesUp(line);
  EXPECT_GE(seconds, SocketLine::kStallLimitSeconds);
  EXPECT_LT(seconds, SocketLine::kStallLimitSeconds + 30);
  EXPECT_FALSE(line.LineUp());
}

TEST_F(SocketLineTest, TheEndOfTheCallEndsAWaitingSend) {
  SocketLine line(host::Handle::FromNative(door_fd_));
  const double seconds = SecondsUntilSendGivesUp(line, 10);
  EXPECT_GE(seconds, 10);
  EXPECT_LT(seconds, SocketLine::kStallLimitSeconds);
  EXPECT_FALSE(line.LineUp());
}

}  // namespace
