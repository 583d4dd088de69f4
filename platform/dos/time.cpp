// The time of day, waiting, and giving up the processor while idle.
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"

namespace dos {
namespace {

constexpr double kSecondsPerDay = 24.0 * 60 * 60;
// Long enough that an idle loop costs next to nothing, short enough that
// whatever it polls and nobody announces is still seen promptly.
constexpr int kIdleTimeoutMs = 20;

// The door reads the time before every piece of output it sends, so the
// host clock's path takes no lock: only a set test clock is read under it.
struct TestClock {
  std::mutex mutex;
  std::atomic<bool> in_use = false;
  double seconds = 0;  // since midnight
};

TestClock& Clock() {
  static TestClock clock;
  return clock;
}

// What a ReleaseTimeSlice waits on: the wake-up event and the host handles
// the other layers asked it to watch.
struct IdleWait {
  IdleWait() : event_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~IdleWait() {
    if (event_fd >= 0) ::close(event_fd);
  }
  IdleWait(const IdleWait&) = delete;
  IdleWait& operator=(const IdleWait&) = delete;

  const int event_fd;
  std::mutex mutex;
  std::vector<int> watched;
};

IdleWait& Idle() {
  static IdleWait idle;
  return idle;
}

TimeOfDay FromSeconds(double seconds) {
  // The epsilon keeps a set time such as 9.57 s from reading as 9.56 s.
  auto centis = static_cast<std::int64_t>(std::floor(seconds * 100.0 + 1e-6));
  TimeOfDay time;
  time.hundredths = static_cast<int>(centis % 100);
  centis /= 100;
  time.seconds = static_cast<int>(centis % 60);
  centis /= 60;
  time.minutes = static_cast<int>(centis % 60);
  time.hours = static_cast<int>(centis / 60 % 24);
  return time;
}

double Wrapped(double seconds) {
  // Most readings are within the day already, and fmod is slow.
  if (seconds >= 0 && seconds < kSecondsPerDay) return seconds;
  const double wrapped = std::fmod(seconds, kSecondsPerDay);
  return wrapped < 0 ? wrapped + kSecondsPerDay : wrapped;
}

// The host's local time of day, in seconds since midnight.
double HostLocalSecondsSinceMidnight() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second is not a time of day on DOS.
  const int seconds = std::min(local.tm_sec, 59);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + seconds + now.tv_nsec / 1e9;
}

// The coarse clock: its ticks of a few milliseconds are finer than the PC's
// 55 ms timer tick that DOS counts, and reading it costs a fraction of the
// fine clock, which matters since the door reads the time before every
// piece of output.
double HostMonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

// A PC's clock is set once, at boot, and then counts timer ticks: it does not
// follow the host's wall clock when daylight saving time begins or NTP steps
// it, so a call's 300-second limits never jump. The local time is read once,
// when the program starts, and advanced by the monotonic clock.
struct HostClock {
  explicit HostClock(HostClockSources clock_sources)
      : sources(clock_sources),
        start_of_day(sources.local_seconds_since_midnight()),
        start_monotonic(sources.monotonic_seconds()) {}
  HostClockSources sources;
  double start_of_day;
  double start_monotonic;
  double rate = 1;  // DOS seconds per host second: above 1 only in test copies
};

HostClock& TheHostClock() {
  static HostClock clock({HostLocalSecondsSinceMidnight, HostMonotonicSeconds});
  return clock;
}
// Read at program start, not at the first call.
[[maybe_unused]] const HostClock& host_clock_at_start = TheHostClock();
const time_t wall_clock_at_start = ::time(nullptr);

}  // namespace

TimeOfDay GetTime() {
  if (TestClock& clock = Clock(); clock.in_use.load(std::memory_order_acquire)) {
    const std::lock_guard lock(clock.mutex);
    if (clock.in_use.load(std::memory_order_relaxed)) return FromSeconds(clock.seconds);
  }
  const HostClock& host = TheHostClock();
  const double elapsed = (host.sources.monotonic_seconds() - host.start_monotonic) * host.rate;
  return FromSeconds(Wrapped(host.start_of_day + std::max(elapsed, 0.0)));
}

Date GetDate() {
  // The wall clock at start, and as many seconds on as the DOS clock has run.
  const HostClock& host = TheHostClock();
  const double elapsed = (host.sources.monotonic_seconds() - host.start_monotonic) * host.rate;
  const time_t now = wall_clock_at_start + static_cast<time_t>(std::max(elapsed, 0.0));
  tm local{};
  localtime_r(&now, &local);
  return {.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday};
}

namespace host {
void SetClockRate(double rate) {
  HostClock& clock = TheHostClock();
  // Restarted here, so the time read so far does not jump.
  const double now = clock.sources.monotonic_seconds();
  clock.start_of_day = Wrapped(clock.start_of_day + (now - clock.start_monotonic) * clock.rate);
  clock.start_monotonic = now;
  clock.rate = rate;
}
}  // namespace host

void SetClockForTesting(double seconds_since_midnight) {
  TestClock& clock = Clock();
  const std::lock_guard lock(clock.mutex);
  clock.seconds = Wrapped(seconds_since_midnight);
  clock.in_use.store(true, std::memory_order_release);
  WakeIdle();  // a wait for a deadline looks at the clock again
}

void AdvanceClockForTesting(double seconds) {
  TestClock& clock = Clock();
  const std::lock_guard lock(clock.mutex);
  clock.seconds = Wrapped(clock.seconds + seconds);
  clock.in_use.store(true, std::memory_order_release);
  WakeIdle();
}

void RestartHostClockForTesting(HostClockSources sources) {
  TheHostClock() = HostClock(sources);
}

void UseRealClock() {
  TestClock& clock = Clock();
  const std::lock_guard lock(clock.mutex);
  clock.in_use.store(false, std::memory_order_release);
}

void Delay(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace {

// A deadline on the DOS clock as host milliseconds: shorter when a test copy
// runs the clock fast.
int HostMilliseconds(int dos_milliseconds) {
  const double rate = TheHostClock().rate;
  if (rate == 1 || dos_milliseconds <= 0) return std::max(dos_milliseconds, 0);
  return std::max(1, static_cast<int>(std::ceil(dos_milliseconds / rate)));
}

// Sleeps until the wake-up event, one of `fds` (after the event's own entry)
// or the timeout; the event is taken when it came.
void SleepOn(std::vector<pollfd>& fds, int host_milliseconds) {
  IdleWait& idle = Idle();
  fds[0] = {idle.event_fd, POLLIN, 0};
  if (poll(fds.data(), fds.size(), host_milliseconds) > 0 && (fds[0].revents & POLLIN) != 0) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t n = ::read(idle.event_fd, &count, sizeof count);
  }
}

void SleepUntilWokenFor(int host_milliseconds) {
  IdleWait& idle = Idle();
  std::vector<pollfd> fds(1);
  {
    const std::lock_guard lock(idle.mutex);
    for (const int fd : idle.watched) fds.push_back({fd, POLLIN, 0});
  }
  SleepOn(fds, host_milliseconds);
}

}  // namespace

void ReleaseTimeSlice() {
  SleepUntilWokenFor(kIdleTimeoutMs);
}

void SleepUntilWoken(int milliseconds) {
  SleepUntilWokenFor(HostMilliseconds(milliseconds));
}

bool SleepUntilRoom(int host_fd, int milliseconds) {
  std::vector<pollfd> fds(2);
  fds[1] = {host_fd, POLLOUT, 0};
  SleepOn(fds, HostMilliseconds(milliseconds));
  return (fds[1].revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

void WakeIdle() {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(Idle().event_fd, &one, sizeof one);
}

void WatchForIdleWake(int host_fd) {
  IdleWait& idle = Idle();
  const std::lock_guard lock(idle.mutex);
  if (std::find(idle.watched.begin(), idle.watched.end(), host_fd) == idle.watched.end()) {
    idle.watched.push_back(host_fd);
  }
}

void StopWatchingForIdleWake(int host_fd) {
  IdleWait& idle = Idle();
  const std::lock_guard lock(idle.mutex);
  std::erase(idle.watched, host_fd);
}

}  // namespace dos
