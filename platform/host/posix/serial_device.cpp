// A UART's line side on a POSIX host's device: a serial port (termios, and
// the Linux driver's wait for a modem line's change), a pseudo-terminal, a
// local socket's path, or /dev/null.
#include <fcntl.h>
#include <linux/serial.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/host/host.h"
#include "platform/host/posix/posix.h"

namespace host {
namespace {

// A serial port's modem lines are read whenever its driver reports a change,
// or this often where the driver cannot wait for one.
constexpr int kModemPollMs = 20;
// A driver whose wait for a change keeps returning with none is not trusted.
constexpr int kSpuriousModemWakesLimit = 3;

int ConnectSocket(const std::string& path) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// The signal that ends a thread's wait for a modem line: its handler does
// nothing, but the wait returns.
int ModemWaitStopSignal() {
  static const int signal_number = [] {
    const int number = SIGRTMIN + 1;
    struct sigaction action {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(number, &action, nullptr);  // no SA_RESTART: the wait must end
    return number;
  }();
  return signal_number;
}

bool ModemCountsDiffer(const serial_icounter_struct& a, const serial_icounter_struct& b) {
  return a.cts != b.cts || a.dsr != b.dsr || a.rng != b.rng || a.dcd != b.dcd;
}

std::string Reason(int error) {
  // Nothing at the path is an empty slot, not a fault.
  if (error == ENOENT || error == ENOTDIR) return "";
  return std::strerror(error);
}

}  // namespace

struct SerialDevice::State {
  int fd = -1;
  SerialKind kind = SerialKind::kSinkOnly;
  bool found_hung_up = false;
  bool have_saved_settings = false;
  termios saved_settings{};
  // The wait for a modem line's change.
  bool driver_waits = true;
  int spurious_wakes = 0;
  serial_icounter_struct counts{};  // taken before the caller last read the lines
  bool counted = false;
  std::atomic<bool> stopping{false};
  std::atomic<bool> waiting{false};
  std::atomic<pthread_t> waiter{};
};

SerialDevice::SerialDevice(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::string SerialDevice::DefaultPath(int port) {
  return "/dev/ttyS" + std::to_string(port - 1);
}

std::unique_ptr<SerialDevice> SerialDevice::Open(const std::string& path, std::string& reason) {
  reason.clear();
  auto state = std::make_unique<State>();
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    reason = Reason(errno);
    return nullptr;
  }
  if (S_ISSOCK(info.st_mode)) {
    state->fd = ConnectSocket(path);
    state->kind = SerialKind::kPeer;
  } else {
    // O_NONBLOCK: a serial port without CLOCAL would otherwise wait for carrier.
    state->fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (state->fd >= 0 && isatty(state->fd)) {
      int lines = 0;
      state->kind =
          ioctl(state->fd, TIOCMGET, &lines) == 0 ? SerialKind::kModem : SerialKind::kPeer;
    }
    if (state->kind == SerialKind::kModem) {
      state->counted = ioctl(state->fd, TIOCGICOUNT, &state->counts) == 0;
    }
  }
  if (state->fd < 0) {
    reason = Reason(errno);
    return nullptr;
  }
  if (isatty(state->fd) && tcgetattr(state->fd, &state->saved_settings) == 0) {
    // Raw, so that every byte passes unchanged; the speed stays as the BBS set it.
    state->have_saved_settings = true;
    termios raw = state->saved_settings;
    cfmakeraw(&raw);
    tcsetattr(state->fd, TCSANOW, &raw);
  }
  if (state->kind == SerialKind::kPeer) {
    Watch probe{.handle = posix::FromFd(state->fd), .read = true};
    state->found_hung_up = WaitFor(std::span(&probe, 1), 0) > 0 && probe.hung_up;
  }
  return std::unique_ptr<SerialDevice>(new SerialDevice(std::move(state)));
}

SerialDevice::~SerialDevice() {
  if (state_->have_saved_settings) tcsetattr(state_->fd, TCSANOW, &state_->saved_settings);
  close(state_->fd);
}

SerialKind SerialDevice::Kind() const {
  return state_->kind;
}

Handle SerialDevice::handle() const {
  return posix::FromFd(state_->fd);
}

bool SerialDevice::FoundHungUp() const {
  return state_->found_hung_up;
}

int SerialDevice::Receive(std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  const ssize_t n = read(state_->fd, bytes.data(), bytes.size());
  if (n >= 0) {
    got = static_cast<std::size_t>(n);
    return dos::kOk;
  }
  // The far side has closed: EOF on a socket, EIO on a pseudo-terminal.
  if (errno == EIO) return dos::kOk;
  if (errno == EAGAIN || errno == EINTR) return kWouldBlock;
  return posix::ErrorFromErrno(errno, dos::kDiskReadError);
}

int SerialDevice::Send(std::span<const std::uint8_t> bytes, std::size_t& sent) {
  sent = 0;
  const bool socket = state_->kind == SerialKind::kPeer && !isatty(state_->fd);
  const ssize_t n = socket ? ::send(state_->fd, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                           : write(state_->fd, bytes.data(), bytes.size());
  if (n >= 0) {
    sent = static_cast<std::size_t>(n);
    return dos::kOk;
  }
  if (errno == EAGAIN || errno == EINTR) return kWouldBlock;
  return posix::ErrorFromErrno(errno, dos::kDiskWriteError);
}

ModemLines SerialDevice::Inputs() const {
  int lines = 0;
  if (state_->kind != SerialKind::kModem || ioctl(state_->fd, TIOCMGET, &lines) != 0) return {};
  return {.cts = (lines & TIOCM_CTS) != 0,
          .dsr = (lines & TIOCM_DSR) != 0,
          .ri = (lines & TIOCM_RI) != 0,
          .dcd = (lines & TIOCM_CD) != 0};
}

bool SerialDevice::Outputs(bool& dtr, bool& rts) const {
  int lines = 0;
  if (state_->kind != SerialKind::kModem || ioctl(state_->fd, TIOCMGET, &lines) != 0) return false;
  dtr = (lines & TIOCM_DTR) != 0;
  rts = (lines & TIOCM_RTS) != 0;
  return true;
}

void SerialDevice::SetOutputs(bool dtr, bool rts) {
  int lines = 0;
  if (state_->kind != SerialKind::kModem || ioctl(state_->fd, TIOCMGET, &lines) != 0) return;
  const int wanted = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  if ((lines & (TIOCM_DTR | TIOCM_RTS)) == wanted) return;
  lines = (lines & ~(TIOCM_DTR | TIOCM_RTS)) | wanted;
  ioctl(state_->fd, TIOCMSET, &lines);
}

void SerialDevice::WaitForModemChange() {
  State& state = *state_;
  constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
  ModemWaitStopSignal();
  state.waiter = pthread_self();
  state.waiting = true;
  serial_icounter_struct now{};
  const bool counted = state.counted && ioctl(state.fd, TIOCGICOUNT, &now) == 0;
  bool poll_instead = !state.driver_waits || !counted;
  // A change since the counts taken before the caller read the lines is
  // there already: no wait.
  if (!state.stopping && !poll_instead && !ModemCountsDiffer(state.counts, now)) {
    if (ioctl(state.fd, TIOCMIWAIT, kInputs) == 0) {
      serial_icounter_struct after{};
      const bool changed =
          ioctl(state.fd, TIOCGICOUNT, &after) == 0 && ModemCountsDiffer(now, after);
      state.spurious_wakes = changed ? 0 : state.spurious_wakes + 1;
      state.driver_waits = state.spurious_wakes < kSpuriousModemWakesLimit;
    } else if (errno != EINTR) {
      state.driver_waits = false;
      poll_instead = true;
    }
  }
  if (!state.stopping && poll_instead) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kModemPollMs));
  }
  // Before the caller reads the lines again.
  state.counted = ioctl(state.fd, TIOCGICOUNT, &state.counts) == 0;
  state.waiting = false;
}

void SerialDevice::StopModemWaits() {
  State& state = *state_;
  state.stopping = true;
  // Again until it has left: a signal that comes just before its wait starts
  // does not end that wait.
  while (state.waiting) {
    pthread_kill(state.waiter.load(), ModemWaitStopSignal());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace host
