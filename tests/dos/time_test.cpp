#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "platform/dos/dos.h"
#include "tests/support/doubles/doubles.h"

namespace {

// A pipe of the host's own kind: the idle wait watches its read end.
struct HostPipe {
#ifdef _WIN32
  HostPipe() {
    CreatePipe(&read_end, &write_end, nullptr, 0);
  }
  ~HostPipe() {
    CloseHandle(read_end);
    CloseHandle(write_end);
  }
  host::Handle Read() const {
    return host::Handle::FromNative(reinterpret_cast<std::intptr_t>(read_end));
  }
  bool Put(char byte) const {
    DWORD put = 0;
    return WriteFile(write_end, &byte, 1, &put, nullptr) && put == 1;
  }
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
#else
  HostPipe() {
    if (pipe(fds) != 0) fds[0] = fds[1] = -1;
  }
  ~HostPipe() {
    close(fds[0]);
    close(fds[1]);
  }
  host::Handle Read() const {
    return host::Handle::FromNative(fds[0]);
  }
  bool Put(char byte) const {
    return write(fds[1], &byte, 1) == 1;
  }
  int fds[2];
#endif
};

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
  MillisecondsOfIdle();  // takes a wake-up an earlier test left (a clock restart wakes)
  const double idle = MillisecondsOfIdle();
  EXPECT_GE(idle, 15);
  EXPECT_LT(idle, 500);

  dos::WakeIdle();  // before the wait: it must not be lost
  EXPECT_LT(MillisecondsOfIdle(), 10);

  const HostPipe pipe;
  dos::WatchForIdleWake(pipe.Read());
  ASSERT_TRUE(pipe.Put('k'));
  EXPECT_LT(MillisecondsOfIdle(), 10);
  dos::StopWatchingForIdleWake(pipe.Read());
  EXPECT_GE(MillisecondsOfIdle(), 15);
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
