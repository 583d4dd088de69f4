// The DOS layer's hooks for tests: where a test puts its own clock, catches
// the program's end, runs the standard line over pipes, or makes a file
// operation fail. No program includes this header; the doubles that use the
// hooks (a settable clock, a catcher for the end) live with the tests
// (tests/support/doubles).
#pragma once

#include <cstddef>
#include <string>

#include "platform/dos/dos.h"

namespace dos {

// Instead of ending the process, Halt and RunError call this hook (after the
// exit procedures and the report) and it must not return (it throws to the
// test; RunProgram lets that exception through). nullptr turns it off.
using EndHook = void (*)(int exit_code, const std::string& report);
void SetEndHookForTesting(EndHook hook);

// GetTime reads this clock, in seconds since midnight, in place of the
// host's (nullptr: the host's again). It is called on every reading, from any
// thread, and must not take a lock. Setting it wakes every idle wait.
using ClockSource = double (*)();
void UseClockSource(ClockSource source);

// The host clocks GetTime reads (local seconds since midnight, and a
// monotonic count of seconds); reads the local time afresh, as at program
// start.
struct HostClockSources {
  double (*local_seconds_since_midnight)();
  double (*monotonic_seconds)();
};
void RestartHostClock(HostClockSources sources);

// Runs the standard line over these handles (pipes) in place of standard
// input and output, open again and with an empty buffer; nothing else is set
// up.
void UseStandardLineForTesting(host::Handle input, host::Handle output);

// Makes a chosen file operation fail as a full or failing disk would. The
// fault hits operations on files whose name (without directory) equals
// `file_name` ("" for any file), after `skip` matching operations have
// passed, `times` times (0 = every time from then on).
enum class FileOperation { kOpen, kCreate, kRead, kWrite, kClose, kErase };
struct Fault {
  std::string file_name;
  FileOperation operation = FileOperation::kWrite;
  int error = kDiskWriteError;
  int skip = 0;
  int times = 1;
  // A write fault with partial_bytes > 0 writes that many bytes of the
  // record first, as a full disk does.
  std::size_t partial_bytes = 0;
};
void InjectFault(const Fault& fault);
void ClearFaults();

}  // namespace dos
