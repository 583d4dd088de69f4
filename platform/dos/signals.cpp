// The signals that end the program. A signal arrives at any moment, on any
// thread, so the handler only notes it, wakes whatever waits, and leaves the
// rest to the program; what must happen at once (a second signal, one the
// program does not take) is done with async-signal-safe calls alone.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstddef>

#include "platform/dos/dos.h"
#include "platform/host/host.h"

namespace dos {
namespace {

constexpr std::size_t kMaxRestores = 4;

std::atomic<int> stop_signal{0};
std::atomic<bool> note_every_signal{false};
std::array<std::atomic<SignalRestore>, kMaxRestores> restores{};
std::atomic<bool> catching{false};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<SignalRestore>::is_always_lock_free);

// Readable while a signal is noted. Made before the first handler is
// installed, and never destroyed, since a late signal may still set it.
host::WakeEvent& StopEvent() {
  static host::WakeEvent& event = *new host::WakeEvent;
  return event;
}

bool Noted(int signal_number) {
  if (host::IsAbortSignal(signal_number)) return false;  // abort() ends the program anyway
  return IsHangUpSignal(signal_number) || note_every_signal.load();
}

// Gives the host devices their settings back and ends the program as the
// signal would have.
void EndAtOnce(int signal_number) {
  for (const auto& restore : restores) {
    if (const SignalRestore procedure = restore.load(); procedure != nullptr) procedure();
  }
  host::EndBySignal(signal_number);
}

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  int expected = 0;
  // A second signal means the program did not come round to the first.
  if (!Noted(signal_number) || !stop_signal.compare_exchange_strong(expected, signal_number)) {
    EndAtOnce(signal_number);
  } else {
    StopEvent().Set();
    WakeIdle();
  }
  errno = saved_errno;
}

}  // namespace

bool IsHangUpSignal(int signal_number) {
  return host::IsHangUpSignal(signal_number);
}

void CatchSignals(SignalsNoted noted) {
  if (noted == SignalsNoted::kEvery) note_every_signal = true;
  if (catching.exchange(true)) return;
  // The idle wait and the stop event are made here, before a handler can
  // need them; the one wake this leaves only makes the first wait return
  // early.
  WakeIdle();
  StopEvent();
  host::CatchEndingSignals(OnSignal);
}

int StopSignal() {
  return stop_signal.load();
}

void ForgetStopSignal() {
  if (catching.load()) StopEvent().Clear();
  stop_signal = 0;
}

host::Handle StopSignalHandle() {
  return catching.load() ? StopEvent().handle() : host::Handle();
}

void RestoreOnSignal(SignalRestore restore) {
  for (auto& slot : restores) {
    SignalRestore expected = nullptr;
    if (slot.load() == restore || slot.compare_exchange_strong(expected, restore)) return;
  }
}

}  // namespace dos
