// The settable clock: a time of day that GetTime reads without a lock.
#include <atomic>
#include <cmath>

#include "tests/support/doubles/doubles.h"

namespace dos {
namespace {

constexpr double kSecondsPerDay = 24.0 * 60 * 60;
std::atomic<double> test_seconds{0};

double Wrapped(double seconds) {
  const double wrapped = std::fmod(seconds, kSecondsPerDay);
  return wrapped < 0 ? wrapped + kSecondsPerDay : wrapped;
}

double TestSeconds() {
  return test_seconds.load(std::memory_order_acquire);
}

}  // namespace

void SetClockForTesting(double seconds_since_midnight) {
  test_seconds.store(Wrapped(seconds_since_midnight), std::memory_order_release);
  UseClockSource(TestSeconds);
}

void AdvanceClockForTesting(double seconds) {
  double now = test_seconds.load();
  while (!test_seconds.compare_exchange_weak(now, Wrapped(now + seconds))) {
  }
  UseClockSource(TestSeconds);
}

void UseRealClock() {
  UseClockSource(nullptr);
}

}  // namespace dos
