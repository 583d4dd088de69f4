// The signals that end a program, on a POSIX host.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/host/host.h"

namespace host {
namespace {

// Every signal whose default action ends the program, and which someone
// other than the program itself may send. The faults a program raises on
// itself (SIGSEGV, SIGBUS, SIGFPE, SIGILL) stay with the run-time and the
// sanitizers.
constexpr std::array<int, 15> kEndingSignals = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
    SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS,  SIGABRT,
};

}  // namespace

void CatchEndingSignals(SignalHandler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read or wait returns
  for (const int signal_number : kEndingSignals) sigaction(signal_number, &action, nullptr);
}

bool IsHangUpSignal(int signal_number) {
  return signal_number == SIGHUP || signal_number == SIGTERM || signal_number == SIGINT;
}

bool IsAbortSignal(int signal_number) {
  return signal_number == SIGABRT;
}

void EndBySignal(int signal_number) {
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

void IgnoreBrokenPipe() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  sigaction(SIGPIPE, &action, nullptr);
}

}  // namespace host
