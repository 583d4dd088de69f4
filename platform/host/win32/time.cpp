// The host's clocks on Windows.
#include <windows.h>

#include <ctime>

#include "platform/host/host.h"

namespace host {

double LocalSecondsSinceMidnight() {
  SYSTEMTIME now{};
  GetLocalTime(&now);
  return now.wHour * 3600.0 + now.wMinute * 60.0 + now.wSecond + now.wMilliseconds / 1000.0;
}

// The tick count: its steps of about 16 ms are finer than the PC's 55 ms
// timer tick that DOS counts, and reading it costs next to nothing.
double MonotonicSeconds() {
  return static_cast<double>(GetTickCount64()) / 1000.0;
}

std::int64_t WallClockSeconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

LocalDate LocalDateOf(std::int64_t wall_clock_seconds) {
  const auto when = static_cast<std::time_t>(wall_clock_seconds);
  std::tm local{};
  localtime_s(&local, &when);
  return {.year = local.tm_year + 1900, .month = local.tm_mon + 1, .day = local.tm_mday};
}

void Sleep(int milliseconds) {
  if (milliseconds > 0) ::Sleep(static_cast<DWORD>(milliseconds));
}

}  // namespace host
