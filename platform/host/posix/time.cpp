// The host's clocks on a POSIX host.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/host/host.h"

namespace host {

double LocalSecondsSinceMidnight() {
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
// fine clock.
double MonotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

std::int64_t WallClockSeconds() {
  return static_cast<std::int64_t>(::time(nullptr));
}

LocalDate LocalDateOf(std::int64_t wall_clock_seconds) {
  const auto when = static_cast<time_t>(wall_clock_seconds);
  tm local{};
  localtime_r(&when, &local);
  return {.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday};
}

void Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

}  // namespace host
