// The time of day, waiting, and giving up the processor while idle.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"
#include "platform/dos/test_seams.h"
#include "platform/host/host.h"

namespace dos {
namespace {

constexpr double kSecondsPerDay = 24.0 * 60 * 60;
// Long enough that an idle loop costs next to nothing, short enough that
// whatever it polls and nobody announces is still seen promptly.
constexpr int kIdleTimeoutMs = 20;

// What a ReleaseTimeSlice waits on: the wake-up event and the host handles
// the other layers asked it to watch.
struct IdleWait {
  host::WakeEvent event;
  std::mutex mutex;
  std::vector<host::Handle> watched;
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
  static HostClock clock({host::LocalSecondsSinceMidnight, host::MonotonicSeconds});
  return clock;
}
// Read at program start, not at the first call.
[[maybe_unused]] const HostClock& host_clock_at_start = TheHostClock();
const std::int64_t wall_clock_at_start = host::WallClockSeconds();

// A clock that a test puts in place of the host's. The door reads the time
// before every piece of output it sends, so reading it takes no lock.
std::atomic<ClockSource> clock_source{nullptr};
static_assert(std::atomic<ClockSource>::is_always_lock_free);

}  // namespace

TimeOfDay GetTime() {
  if (const ClockSource source = clock_source.load(std::memory_order_acquire)) {
    return FromSeconds(Wrapped(source()));
  }
  const HostClock& host = TheHostClock();
  const double elapsed = (host.sources.monotonic_seconds() - host.start_monotonic) * host.rate;
  return FromSeconds(Wrapped(host.start_of_day + std::max(elapsed, 0.0)));
}

Date GetDate() {
  // The wall clock at start, and as many seconds on as the DOS clock has run.
  const HostClock& host = TheHostClock();
  const double elapsed = (host.sources.monotonic_seconds() - host.start_monotonic) * host.rate;
  const auto now = wall_clock_at_start + static_cast<std::int64_t>(std::max(elapsed, 0.0));
  const host::LocalDate local = host::LocalDateOf(now);
  return {.year = local.year, .month = local.month, .day = local.day};
}

namespace internal {
void SetClockRate(double rate) {
  HostClock& clock = TheHostClock();
  // Restarted here, so the time read so far does not jump.
  const double now = clock.sources.monotonic_seconds();
  clock.start_of_day = Wrapped(clock.start_of_day + (now - clock.start_monotonic) * clock.rate);
  clock.start_monotonic = now;
  clock.rate = rate;
}
}  // namespace internal

void UseClockSource(ClockSource source) {
  clock_source.store(source, std::memory_order_release);
  WakeIdle();  // a wait for a deadline looks at the clock again
}

void RestartHostClock(HostClockSources sources) {
  TheHostClock() = HostClock(sources);
}

void Delay(int milliseconds) {
  host::Sleep(milliseconds);
}

namespace {

// A deadline on the DOS clock as host milliseconds: shorter when a test copy
// runs the clock fast.
int HostMilliseconds(int dos_milliseconds) {
  const double rate = TheHostClock().rate;
  if (rate == 1 || dos_milliseconds <= 0) return std::max(dos_milliseconds, 0);
  return std::max(1, static_cast<int>(std::ceil(dos_milliseconds / rate)));
}

// Sleeps until the wake-up event, one of `watches` (after the event's own
// entry) or the timeout; the event is taken when it came.
void SleepOn(std::vector<host::Watch>& watches, int host_milliseconds) {
  IdleWait& idle = Idle();
  watches[0] = {.handle = idle.event.handle(), .read = true};
  if (host::WaitFor(watches, host_milliseconds) > 0 && watches[0].readable) idle.event.Clear();
}

void SleepUntilWokenFor(int host_milliseconds) {
  IdleWait& idle = Idle();
  // Kept per thread, so that an idle loop allocates nothing.
  thread_local std::vector<host::Watch> watches;
  watches.resize(1);
  {
    const std::lock_guard lock(idle.mutex);
    for (const host::Handle handle : idle.watched)
      watches.push_back({.handle = handle, .read = true});
  }
  SleepOn(watches, host_milliseconds);
}

}  // namespace

void ReleaseTimeSlice() {
  SleepUntilWokenFor(kIdleTimeoutMs);
}

void SleepUntilWoken(int milliseconds) {
  SleepUntilWokenFor(HostMilliseconds(milliseconds));
}

bool SleepUntilRoom(host::Handle handle, int milliseconds) {
  std::vector<host::Watch> watches(2);
  watches[1] = {.handle = handle, .write = true};
  SleepOn(watches, HostMilliseconds(milliseconds));
  return watches[1].writable || watches[1].hung_up;
}

void WakeIdle() {
  Idle().event.Set();
}

void WatchForIdleWake(host::Handle handle) {
  IdleWait& idle = Idle();
  const std::lock_guard lock(idle.mutex);
  if (std::find(idle.watched.begin(), idle.watched.end(), handle) == idle.watched.end()) {
    idle.watched.push_back(handle);
  }
}

void StopWatchingForIdleWake(host::Handle handle) {
  IdleWait& idle = Idle();
  const std::lock_guard lock(idle.mutex);
  std::erase(idle.watched, handle);
}

}  // namespace dos
