// The console edition's terminal on a telnet socket, in-process over a
// socket pair, with the DOS test clock for its limits: nobody but the door
// watches a socket call, so an idle caller's call ends by itself.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "console_edition/console_edition.h"
#include "door/terminal.h"
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "tests/support/doubles/doubles.h"

namespace {

class SocketEdition : public ::testing::Test {
 protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    client_ = fds[1];
    dos::SetClockForTesting(1000);
    line_.emplace(host::Handle::FromNative(fds[0]));
    term_.emplace(edition_, *line_);
    term_->Open(door::Call{});
  }
  void TearDown() override {
    term_.reset();
    line_.reset();
    ::close(client_);
    dos::UseRealClock();
  }
  void Type(const std::string& keys) const {
    ASSERT_EQ(::write(client_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }
  // Reads what the door sends until it ends with `tail` (five seconds at most).
  std::string ReadUntil(const std::string& tail) const {
    std::string seen;
    for (int tries = 0; tries < 500 && !seen.ends_with(tail); ++tries) {
      pollfd p{client_, POLLIN, 0};
      if (::poll(&p, 1, 10) == 1) {
        char buffer[512];
        const ssize_t n = ::read(client_, buffer, sizeof buffer);
        if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
      }
    }
    return seen;
  }
  // Runs `wait` on a thread of its own, moving the clock on by `seconds`
  // until it returns: the seconds it took, -1 after an hour of them.
  static double SecondsUntilDone(const std::function<void()>& wait, double step) {
    std::atomic<bool> done{false};
    std::thread waiting([&] {
      wait();
      done = true;
    });
    double advanced = 0;
    while (!done && advanced < 3600) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      dos::AdvanceClockForTesting(step);
      advanced += step;
    }
    waiting.join();
    return advanced < 3600 ? advanced : -1;
  }

  door::Edition edition_ = console_edition::SocketEdition(true);
  int client_ = -1;
  std::optional<lines::TelnetLine> line_;
  std::optional<door::Terminal> term_;
};

TEST_F(SocketEdition, ThreeHundredSecondsWithoutAKeyEndTheCall) {
  char key = 'x';
  const double seconds = SecondsUntilDone([&] { key = term_->GetKey(); }, 1);
  EXPECT_GE(seconds, 300);
  EXPECT_LT(seconds, 320);
  EXPECT_EQ(key, 0);
  EXPECT_TRUE(term_->CallEnded());
  // An ended call waits for nothing more.
  term_->Pause();
  std::string text = "kept";
  term_->InputLine(text, 30);
  EXPECT_EQ(text, "kept");
}

// The line's own limit runs from its start, and ends the wait for the next
// key by itself although keys came a short while ago.
TEST_F(SocketEdition, ALineInputsLimitEndsItsWait) {
  std::string text;
  std::thread line([&] { term_->InputLine(text, 30); });
  // The first echo shows the line input under way before the clock moves.
  for (const char* key : {"a", "b", "c"}) {
    if (*key != 'a') dos::AdvanceClockForTesting(120);
    Type(key);
    ASSERT_TRUE(ReadUntil(key).ends_with(key));
  }
  const double seconds = SecondsUntilDone([&] { line.join(); }, 1);
  EXPECT_GE(seconds, 60);
  EXPECT_LT(seconds, 80);
  EXPECT_EQ(text, "abc");
  EXPECT_TRUE(term_->CallEnded());
}

}  // namespace
