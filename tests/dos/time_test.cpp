#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/dos/dos.h"

namespace {

TEST(TimeTest, TestClockStandsStillAdvancesAndWrapsAtMidnight) {
  dos::SetClockForTesting(13 * 3600 + 5 * 60 + 9.57);
  dos::TimeOfDay time = dos::GetTime();
  EXPECT_EQ(time.hours, 13);
  EXPECT_EQ(time.minutes, 5);
  EXPECT_EQ(time.seconds, 9);
  EXPECT_EQ(time.hundredths, 57);
  dos::AdvanceClockForTesting(86400 - 13 * 3600 - 5 * 60 - 9.57 + 1.5);
  time = dos::GetTime();
  EXPECT_EQ(time.hours * 3600 + time.minutes * 60 + time.seconds, 1);
  EXPECT_EQ(time.hundredths, 50);
  dos::UseRealClock();
  time = dos::GetTime();
  EXPECT_GE(time.hours, 0);
  EXPECT_LT(time.hours, 24);
  EXPECT_LT(time.hundredths, 100);
}

using Clock = std::chrono::steady_clock;

double MillisecondsOfIdle() {
  const auto start = Clock::now();
  dos::ReleaseTimeSlice();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

TEST(TimeTest, IdleWaitsAShortWhileUnlessWoken) {
  const double idle = MillisecondsOfIdle();
  EXPECT_GE(idle, 15);
  EXPECT_LT(idle, 500);

  dos::WakeIdle();  // before the wait: it must not be lost
  EXPECT_LT(MillisecondsOfIdle(), 10);

  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  dos::WatchForIdleWake(pipe_fds[0]);
  ASSERT_EQ(write(pipe_fds[1], "k", 1), 1);
  EXPECT_LT(MillisecondsOfIdle(), 10);
  dos::StopWatchingForIdleWake(pipe_fds[0]);
  EXPECT_GE(MillisecondsOfIdle(), 15);
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST(TimeTest, WakeIdleFromAnotherThread) {
  std::thread waker([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    dos::WakeIdle();
  });
  // Woken at once or by the timeout, never stuck: no loss, no hang.
  for (int i = 0; i < 3; ++i) EXPECT_LT(MillisecondsOfIdle(), 500);
  waker.join();
}

}  // namespace
