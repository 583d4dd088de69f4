// The signals that end the program. A signal arrives at any moment, on any
// thread, so the handler only notes it, wakes whatever waits, and leaves the
// rest to the program; what must happen at once (a second signal, one the
// program does not take) is done with async-signal-safe calls alone.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstddef>

#include "platform/dos/dos.h"

namespace dos {
namespace {

// Every signal whose default action ends the program, and which someone
// other than the program itself may send. The faults a program raises on
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) stay with the run-time and the
// sanitizers.
constexpr std::array<int, 15> kEndingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS,  SIGABRT,
};

constexpr std::size_t kMaxRestores = 4;

std::atomic<int> stop_signal{0};
std::atomic<bool> note_every_signal{false};
std::array<std::atomic<SignalRestore>, kMaxRestores> restores{};
int stop_pipe[2] = {-1, -1};
std::atomic<bool> catching{false};
static_assert(std::atomic<int>::is_always_lock_free &&
              std::atomic<SignalRestore>::is_always_lock_free);

bool Noted(int signal_number) {
  if (signal_number == SIGABRT) return false;  // abort() ends the program whatever a handler does
  return IsHangUpSignal(signal_number) || note_every_signal.load();
}

// Gives the host devices their settings back and ends the program as the
// signal would have.
void EndAtOnce(int signal_number) {
  for (const auto& restore : restores) {
    if (const SignalRestore procedure = restore.load(); procedure != nullptr) procedure();
  }
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal_number, &action, nullptr);
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &unblock, nullptr);
  raise(signal_number);
}

void OnSignal(int signal_number) {
  const int saved_errno = errno;
  int expected = 0;
  // A second signal means the program did not come round to the first.
  if (!Noted(signal_number) || !stop_signal.compare_exchange_strong(expected, signal_number)) {
    EndAtOnce(signal_number);
  } else {
    if (stop_pipe[1] >= 0) (void)!write(stop_pipe[1], "!", 1);
    WakeIdle();
  }
  errno = saved_errno;
}

}  // namespace

bool IsHangUpSignal(int signal_number) {
  return signal_number == SIGHUP || signal_number == SIGTERM || signal_number == SIGINT;
}

void CatchSignals(SignalsNoted noted) {
  if (noted == SignalsNoted::kEvery) note_every_signal = true;
  if (catching.exchange(true)) return;
  // The idle wait is made here, before a handler can need it; the one wake
  // this leaves only makes the first wait return early.
  WakeIdle();
  if (pipe2(stop_pipe, O_NONBLOCK | O_CLOEXEC) != 0) stop_pipe[0] = stop_pipe[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or wait returns
  for (const int signal_number : kEndingSignals) sigaction(signal_number, &action, nullptr);
}

int StopSignal() {
  return stop_signal.load();
}

void ForgetStopSignal() {
  if (stop_pipe[0] >= 0) {
    char bytes[16];
    while (read(stop_pipe[0], bytes, sizeof bytes) > 0) {
    }
  }
  stop_signal = 0;
}

int StopSignalHandle() {
  return stop_pipe[0];
}

void RestoreOnSignal(SignalRestore restore) {
  for (auto& slot : restores) {
    SignalRestore expected = nullptr;
    if (slot.load() == restore || slot.compare_exchange_strong(expected, restore)) return;
  }
}

}  // namespace dos
