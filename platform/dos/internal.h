// Inside the DOS-services layer: what its parts share. Not for use above
// platform/.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/test_seams.h"
#include "platform/host/host.h"

namespace dos::internal {

// The injected fault, if any, that hits this operation on this file now:
// its error number, or kOk. A write fault sets `partial_bytes`.
int FaultFor(FileOperation operation, std::string_view path, std::size_t* partial_bytes = nullptr);

// Reads the faults of MORVANTI_TEST_FAULTS (syntax in dos.h); a malformed
// entry is reported on standard error and left out. Only the tests, and the
// copies of the programs that they run, link its definition (test_faults/):
// in an installed program it is null, and no fault comes from outside. A
// weak reference rather than a weak default definition, since the Windows
// linker gives a weak definition in a library to no other object.
[[gnu::weak]] void InjectFaultsFromEnvironment();

// Test copies: the DOS clock runs `rate` times as fast as the host's.
void SetClockRate(double rate);

// The caller's location as a developer looks it up: "door/menu.cpp:42",
// the file relative to the source tree.
std::string LocationText(const std::source_location& where);

// Opens `path` with these options after the injected faults for `operation`
// have had their say, taking only what `rule` allows (a directory is "access
// denied", as DOS has it). With `stop_on_signal`, an open that waits (a FIFO
// nobody serves) gives up once a signal is noted.
int OpenFile(std::string_view path, host::OpenOptions options, FileOperation operation,
             OpenRule rule, host::Handle& handle, bool stop_on_signal = false);

// Repeats an interruptible host call until it is done or a signal has been
// noted; then `stopped_error`.
template <class Call>
int UntilStopped(int stopped_error, Call call) {
  for (;;) {
    const int result = call();
    if (result != host::kInterrupted) return result;
    if (StopSignal() != 0) return stopped_error;
  }
}

// Writes all of `bytes` at the handle's position (a host call may take
// less), giving up as UntilStopped does.
int WriteAll(host::Handle handle, std::span<const std::uint8_t> bytes);

}  // namespace dos::internal
