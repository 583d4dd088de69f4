// Standard input and output as the line to a remote caller.
//
// A BBS on Linux hands a standard-I/O door a pseudo-terminal (or a socket
// or pipe pair) on descriptors 0 and 1. Unlike the DOS console, that line can
// go away under the program: the far end hangs up, the BBS sends SIGHUP,
// SIGTERM or SIGINT, or standard input simply ends. Each of those closes the line for
// good, so a program waiting for a key never waits on a dead line.
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/test_seams.h"
#include "platform/host/host.h"

namespace dos {
namespace {

constexpr std::size_t kOutputBufferSize = 4096;

struct StandardLine {
  host::Handle input = host::StandardInput();
  host::Handle output_handle = host::StandardOutput();
  bool closed = false;
  std::string output;  // written, not yet flushed
  ExitProcedure next_exit_procedure = nullptr;
};

StandardLine line;

void CloseLine() {
  line.closed = true;
  line.output.clear();
}

// True when the line is still usable; a pending hang-up closes it here.
bool LineOpen() {
  if (StopSignal() != 0 && !line.closed) CloseLine();
  return !line.closed;
}

// Waits until `handle` is ready for reading (or for writing) or a hang-up
// signal arrives. False when the line has closed meanwhile.
bool WaitFor(host::Handle handle, bool write) {
  for (;;) {
    if (!LineOpen()) return false;
    host::Watch watched[2] = {{.handle = handle, .read = !write, .write = write},
                              {.handle = StopSignalHandle(), .read = true}};
    const int ready = host::WaitFor(std::span(watched, watched[1].handle.IsOpen() ? 2 : 1), -1);
    if (ready == host::kInterrupted) continue;
    if (ready < 0) {
      CloseLine();
      return false;
    }
    if (watched[0].Ready()) return LineOpen();
  }
}

// The run-time's exit procedure: the rest of the output, then the terminal
// as the BBS left it.
void EndStandardLine() {
  SetExitProc(line.next_exit_procedure);
  FlushStandardOutput();
  host::RestoreTerminal();
}

// The hang-up signals close the line; every other signal that ends the
// program gives the terminal its settings back first.
void CatchHangUps() {
  CatchSignals(SignalsNoted::kHangUps);
  RestoreOnSignal(host::RestoreTerminal);
  host::IgnoreBrokenPipe();
}

}  // namespace

void OpenStandardLine() {
  line.output.reserve(kOutputBufferSize);
  line.next_exit_procedure = GetExitProc();
  SetExitProc(EndStandardLine);
  CatchHangUps();
  (void)host::EnterRawMode(line.input);
}

bool ReadStandardInput(char& byte) {
  FlushStandardOutput();
  while (WaitFor(line.input, /*write=*/false)) {
    std::uint8_t got_byte = 0;
    std::size_t count = 0;
    const int error = host::Read(line.input, std::span(&got_byte, 1), count, true);
    if (error == kOk && count == 1) {
      byte = static_cast<char>(got_byte);
      return true;
    }
    if (error == host::kInterrupted || error == host::kWouldBlock) continue;
    CloseLine();  // end of input, or a failed read once a terminal has hung up
  }
  return false;
}

bool StandardInputWaiting() {
  if (!LineOpen()) return false;
  host::Watch watched{.handle = line.input, .read = true};
  // End of input reads as waiting too: the read that follows closes the line.
  return host::WaitFor(std::span(&watched, 1), 0) > 0 && watched.Ready();
}

void WriteStandardOutput(std::string_view bytes) {
  if (!LineOpen()) return;
  line.output.append(bytes);
  if (line.output.size() >= kOutputBufferSize) FlushStandardOutput();
}

void FlushStandardOutput() {
  std::size_t written = 0;
  while (written < line.output.size()) {
    if (!WaitFor(line.output_handle, /*write=*/true)) return;
    const auto rest = std::span(reinterpret_cast<const std::uint8_t*>(line.output.data()) + written,
                                line.output.size() - written);
    std::size_t count = 0;
    const int error = host::Write(line.output_handle, rest, count, /*interruptible=*/true);
    if (error == kOk && count > 0) {
      written += count;
    } else if (error == host::kInterrupted || error == host::kWouldBlock) {
      continue;
    } else {
      CloseLine();  // EPIPE, EIO: nobody is reading any more
      return;
    }
  }
  line.output.clear();
}

void WriteStandardErrorLine(std::string_view text) {
  std::string whole(text);
  whole += '\n';
  // One write, so that lines of two programs sharing the log do not mix.
  std::size_t written = 0;
  (void)host::Write(host::StandardError(),
                    std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()),
                    written);
}

bool StandardLineClosed() {
  return !LineOpen();
}

void UseStandardLineForTesting(host::Handle input, host::Handle output) {
  line.input = input;
  line.output_handle = output;
  line.closed = false;
  line.output.clear();
  host::IgnoreBrokenPipe();
}

}  // namespace dos
