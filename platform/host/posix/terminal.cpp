// A terminal on standard input in raw mode, on a POSIX host.
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "platform/host/host.h"
#include "platform/host/posix/posix.h"

namespace host {
namespace {

// Shared with the signal path, which may only touch these.
volatile std::sig_atomic_t raw_terminal_fd = -1;  // -1: none put into raw mode
termios saved_terminal{};

}  // namespace

bool IsTerminal(Handle handle) {
  return handle.IsOpen() && ::isatty(posix::Fd(handle)) != 0;
}

bool EnterRawMode(Handle handle) {
  const int fd = posix::Fd(handle);
  if (!IsTerminal(handle) || tcgetattr(fd, &saved_terminal) != 0) return false;
  termios raw = saved_terminal;
  raw.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  raw.c_oflag &= ~OPOST;
  raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  raw_terminal_fd = fd;
  tcsetattr(fd, TCSANOW, &raw);
  return true;
}

void RestoreTerminal() {
  if (raw_terminal_fd >= 0)
    tcsetattr(raw_terminal_fd, TCSANOW, &saved_terminal);  // async-signal-safe
}

}  // namespace host
