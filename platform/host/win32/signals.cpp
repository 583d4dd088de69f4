// The end of a call on Windows: the console's control events stand for the
// signals a POSIX host sends. Ctrl-C and Ctrl-Break are SIGINT and SIGBREAK;
// the console's close, the user's logoff and the shutdown are all SIGTERM,
// the BBS's hang-up. The handler runs on a thread of its own, which Windows
// starts for the event.
#include <windows.h>

#include <atomic>
#include <csignal>

#include "platform/host/host.h"

namespace host {
namespace {

std::atomic<SignalHandler> ending_handler{nullptr};

int SignalOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
      return SIGINT;
    case CTRL_BREAK_EVENT:
      return SIGBREAK;
    default:  // CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT
      return SIGTERM;
  }
}

BOOL WINAPI OnControlEvent(DWORD event) {
  const SignalHandler handler = ending_handler.load();
  if (handler == nullptr) return FALSE;
  handler(SignalOf(event));
  // After a close, a logoff or a shutdown Windows ends the process as soon
  // as this returns; held here, the program has the few seconds Windows
  // allows to finish the call and give its files back.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) ::Sleep(INFINITE);
  return TRUE;
}

}  // namespace

void CatchEndingSignals(SignalHandler handler) {
  ending_handler = handler;
  SetConsoleCtrlHandler(&OnControlEvent, TRUE);
}

bool IsHangUpSignal(int signal_number) {
  return signal_number == SIGTERM || signal_number == SIGINT || signal_number == SIGBREAK;
}

bool IsAbortSignal(int signal_number) {
  return signal_number == SIGABRT;
}

// The exit code the POSIX host's shells report for a program a signal ended.
void EndBySignal(int signal_number) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(128 + signal_number));
}

// A write to a pipe whose reader has gone fails with ERROR_NO_DATA on
// Windows; nothing ends the program.
void IgnoreBrokenPipe() {}

}  // namespace host
