// Standard input and output as the line to a remote caller.
//
// A BBS on Linux hands a standard-I/O door a pseudo-terminal (or a socket
// or pipe pair) on descriptors 0 and 1. Unlike the DOS console, that line can
// go away under the program: the far end hangs up, the BBS sends SIGHUP,
// SIGTERM or SIGINT, or standard input simply ends. Each of those closes the line for
// good, so a program waiting for a key never waits on a dead line.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>

#include "platform/dos/dos.h"

namespace dos {
namespace {

constexpr std::size_t kOutputBufferSize = 4096;

struct StandardLine {
  int input_fd = 0;
  int output_fd = 1;
  bool closed = false;
  std::string output;  // written, not yet flushed
  ExitProcedure next_exit_procedure = nullptr;
};

StandardLine line;

// Shared with the signal path, which may only touch these.
volatile std::sig_atomic_t terminal_fd = -1;  // the terminal put into raw mode, -1 for none
termios saved_terminal{};

void RestoreTerminal() {
  if (terminal_fd >= 0) tcsetattr(terminal_fd, TCSANOW, &saved_terminal);  // async-signal-safe
}

void CloseLine() {
  line.closed = true;
  line.output.clear();
}

// True when the line is still usable; a pending hang-up closes it here.
bool LineOpen() {
  if (StopSignal() != 0 && !line.closed) CloseLine();
  return !line.closed;
}

// Waits until `fd` is ready for `events` or a hang-up signal arrives.
// False when the line has closed meanwhile.
bool WaitFor(int fd, short events) {
  for (;;) {
    if (!LineOpen()) return false;
    pollfd watched[2] = {{fd, events, 0}, {StopSignalHandle(), POLLIN, 0}};
    int ready = poll(watched, watched[1].fd >= 0 ? 2 : 1, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      CloseLine();
      return false;
    }
    if (watched[0].revents != 0) return LineOpen();
  }
}

// The run-time's exit procedure: the rest of the output, then the terminal
// as the BBS left it.
void EndStandardLine() {
  SetExitProc(line.next_exit_procedure);
  FlushStandardOutput();
  RestoreTerminal();
}

void EnterRawMode() {
  if (isatty(line.input_fd) == 0 || tcgetattr(line.input_fd, &saved_terminal) != 0) return;
  termios raw = saved_terminal;
  raw.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  terminal_fd = line.input_fd;
  tcsetattr(terminal_fd, TCSANOW, &raw);
}

// The hang-up signals close the line; every other signal that ends the
// program gives the terminal its settings back first.
void CatchHangUps() {
  CatchSignals(SignalsNoted::kHangUps);
  RestoreOnSignal(RestoreTerminal);
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void OpenStandardLine() {
  line.output.reserve(kOutputBufferSize);
  line.next_exit_procedure = GetExitProc();
  SetExitProc(EndStandardLine);
  CatchHangUps();
  EnterRawMode();
}

bool ReadStandardInput(char& byte) {
  FlushStandardOutput();
  while (WaitFor(line.input_fd, POLLIN)) {
    ssize_t count = read(line.input_fd, &byte, 1);
    if (count == 1) return true;
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    CloseLine();  // end of input, or EIO once a terminal has hung up
  }
  return false;
}

bool StandardInputWaiting() {
  if (!LineOpen()) return false;
  pollfd watched = {line.input_fd, POLLIN, 0};
  // End of input reads as waiting too: the read that follows closes the line.
  return poll(&watched, 1, 0) > 0 && watched.revents != 0;
}

void WriteStandardOutput(std::string_view bytes) {
  if (!LineOpen()) return;
  line.output.append(bytes);
  if (line.output.size() >= kOutputBufferSize) FlushStandardOutput();
}

void FlushStandardOutput() {
  std::size_t written = 0;
  while (written < line.output.size()) {
    if (!WaitFor(line.output_fd, POLLOUT)) return;
    ssize_t count =
        write(line.output_fd, line.output.data() + written, line.output.size() - written);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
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
  (void)!::write(STDERR_FILENO, whole.data(), whole.size());
}

bool StandardLineClosed() {
  return !LineOpen();
}

void UseStandardLineForTesting(int input_fd, int output_fd) {
  line.input_fd = input_fd;
  line.output_fd = output_fd;
  line.closed = false;
  line.output.clear();
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace dos
