#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/dos/dos.h"
#include "tests/support/doubles/doubles.h"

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

// Host clocks the test moves by hand: the wall clock's local time of day and
// the monotonic count.
double fake_local_time = 0;
double fake_monotonic = 0;
double FakeLocalTime() {
  return fake_local_time;
}
double FakeMonotonic() {
  return fake_monotonic;
}

int SecondsOfDay(const dos::TimeOfDay& time) {
  return time.hours * 3600 + time.minutes * 60 + time.seconds;
}

TEST(TimeTest, TimeOfDayFollowsTheMonotonicClockNotTheWallClock) {
  dos::UseRealClock();
  fake_local_time = 2 * 3600 - 10;  // 01:59:50, ten seconds before DST begins
  fake_monotonic = 5000;
  dos::RestartHostClockForTesting({FakeLocalTime, FakeMonotonic});
  EXPECT_EQ(SecondsOfDay(dos::GetTime()), 2 * 3600 - 10);

  // The wall clock jumps an hour ahead, then is stepped back by NTP: the
  // time of day moves only as far as the monotonic clock did.
  fake_local_time = 3 * 3600 + 20;
  fake_monotonic += 30.25;
  dos::TimeOfDay time = dos::GetTime();
  EXPECT_EQ(SecondsOfDay(time), 2 * 3600 + 20);
  EXPECT_EQ(time.hundredths, 25);
  fake_local_time = 600;
  fake_monotonic += 40;
  EXPECT_EQ(SecondsOfDay(dos::GetTime()), 2 * 3600 + 60);

  // Midnight still wraps.
  fake_local_time = 86400 - 5;
  dos::RestartHostClockForTesting({FakeLocalTime, FakeMonotonic});
  fake_monotonic += 7.5;
  time = dos::GetTime();
  EXPECT_EQ(SecondsOfDay(time), 2);
  EXPECT_EQ(time.hundredths, 50);
  fake_monotonic += 86400;
  EXPECT_EQ(SecondsOfDay(dos::GetTime()), 2);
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
  dos::WatchForIdleWake(host::Handle::FromNative(pipe_fds[0]));
  ASSERT_EQ(write(pipe_fds[1], "k", 1), 1);
  EXPECT_LT(MillisecondsOfIdle(), 10);
  dos::StopWatchingForIdleWake(host::Handle::FromNative(pipe_fds[0]));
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
