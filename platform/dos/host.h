// Inside the DOS-services layer: what its parts share. Not for use above
// platform/.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

namespace dos::host {

// The injected fault, if any, that hits this operation on this file now:
// its error number, or kOk. A write fault sets `partial_bytes`.
int FaultFor(FileOperation operation, std::string_view path, std::size_t* partial_bytes = nullptr);

// Reads the faults of MORVANTI_TEST_FAULTS (syntax in dos.h); a malformed
// entry is reported on standard error and left out.
void InjectFaultsFromEnvironment();

// Test copies: the DOS clock runs `rate` times as fast as the host's.
void SetClockRate(double rate);

// The caller's location as a developer looks it up: "door/startup.cpp:42",
// the file relative to the source tree.
std::string LocationText(const std::source_location& where);

// The DOS number for a failed open or create of `path`: a missing directory
// on the way is "path not found", not "file not found".
int OpenError(int host_errno, std::string_view path);

// Opens `path` with these open(2) flags after the injected faults for
// `operation` have had their say, taking only what `rule` allows: the
// descriptor in `fd`, or a DOS error number (a directory is "access denied",
// as DOS has it).
int OpenFile(std::string_view path, int flags, FileOperation operation, OpenRule rule, int& fd,
             bool stop_on_signal = false);

// Retries a host call interrupted by a signal.
template <class Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// The same, except that a call interrupted once a signal has been noted
// gives up (EINTR), so that a program waiting on a pipe or a FIFO that
// nobody serves can act on the signal.
template <class Call>
auto RetryUntilStopped(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR || StopSignal() != 0) return result;
  }
}

}  // namespace dos::host
