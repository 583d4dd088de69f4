#include "platform/pc_serial/lines.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

namespace pc {

// ---------------------------------------------------------------------------
// The scripted line.

void ScriptedSerialLine::SetCarrier(bool present) {
  bus_.WithBus([&] {
    inputs_.dcd = present;
    uart_->SetModemInputs(inputs_);
  });
}

void ScriptedSerialLine::SetModemInputs(bool cts, bool dsr, bool ri, bool dcd) {
  bus_.WithBus([&] {
    inputs_ = {cts, dsr, ri, dcd};
    uart_->SetModemInputs(inputs_);
  });
}

void ScriptedSerialLine::Receive(const std::string& bytes) {
  bus_.WithBus([&] {
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    uart_->PollLine();
  });
}

std::string ScriptedSerialLine::TakeTransmitted() {
  std::string out;
  bus_.WithBus([&] { out.swap(transmitted_); });
  return out;
}

void ScriptedSerialLine::SetAutoDrain(bool on) {
  bus_.WithBus([&] {
    auto_drain_ = on;
    uart_->PollLine();
  });
}

void ScriptedSerialLine::Drain(int bytes) {
  bus_.WithBus([&] {
    drain_credit_ += bytes;
    uart_->PollLine();
  });
}

bool ScriptedSerialLine::TakeReceived(std::uint8_t& byte) {
  if (pending_.empty()) return false;
  byte = pending_.front();
  pending_.pop_front();
  return true;
}

bool ScriptedSerialLine::OfferTransmit(std::uint8_t byte) {
  if (!auto_drain_) {
    if (drain_credit_ <= 0) return false;
    --drain_credit_;
  }
  transmitted_.push_back(static_cast<char>(byte));
  return true;
}

// ---------------------------------------------------------------------------
// The host device.

namespace {

constexpr std::size_t kReceiveBufferSize = 1024;
constexpr std::size_t kSendBufferSize = 4096;
// A serial port's modem lines are read whenever its driver reports a change,
// or this often where the driver cannot wait for one.
constexpr int kModemPollMs = 20;
// A driver whose wait for a change keeps returning with none is not trusted.
constexpr int kSpuriousModemWakesLimit = 3;
// How long the end of the program waits for the host to take the last bytes.
constexpr auto kFlushLimit = std::chrono::milliseconds(500);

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

}  // namespace

std::unique_ptr<HostSerialLine> HostSerialLine::Open(const std::string& path, BusAccess& bus,
                                                     int& error) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) {
    error = errno;
    return nullptr;
  }
  if (S_ISSOCK(info.st_mode)) {
    const int fd = ConnectSocket(path);
    if (fd < 0) {
      error = errno;
      return nullptr;
    }
    return std::unique_ptr<HostSerialLine>(new HostSerialLine(fd, Kind::kPeer, bus));
  }
  // O_NONBLOCK: a serial port without CLOCAL would otherwise wait for carrier.
  const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    return nullptr;
  }
  Kind kind = Kind::kSinkOnly;
  if (isatty(fd)) {
    int lines = 0;
    kind = ioctl(fd, TIOCMGET, &lines) == 0 ? Kind::kModem : Kind::kPeer;
  }
  return std::unique_ptr<HostSerialLine>(new HostSerialLine(fd, kind, bus));
}

HostSerialLine::HostSerialLine(int fd, Kind kind, BusAccess& bus)
    : fd_(fd), kind_(kind), bus_(bus), wake_fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (isatty(fd_)) {
    // Raw, so that every byte passes unchanged; the speed stays as the BBS set it.
    if (tcgetattr(fd_, &saved_settings_) == 0) {
      have_saved_settings_ = true;
      termios raw = saved_settings_;
      cfmakeraw(&raw);
      tcsetattr(fd_, TCSANOW, &raw);
    }
  }
  if (kind_ == Kind::kPeer) {
    pollfd probe{fd_, POLLIN, 0};
    hung_up_ = poll(&probe, 1, 0) > 0 && (probe.revents & (POLLHUP | POLLERR)) != 0;
  }
}

HostSerialLine::~HostSerialLine() {
  Stop();
  if (have_saved_settings_) tcsetattr(fd_, TCSANOW, &saved_settings_);
  close(fd_);
  if (wake_fd_ >= 0) close(wake_fd_);
}

std::uint8_t HostSerialLine::InitialModemControl() const {
  if (kind_ != Kind::kModem) return 0x03;  // DTR and RTS, as the BBS holds the line
  int lines = 0;
  ioctl(fd_, TIOCMGET, &lines);
  return static_cast<std::uint8_t>(((lines & TIOCM_DTR) ? 0x01 : 0) |
                                   ((lines & TIOCM_RTS) ? 0x02 : 0));
}

void HostSerialLine::Start(Uart8250& uart) {
  uart_ = &uart;
  bus_.WithBus([&] { uart_->SetModemInputs(InputsNow()); });
  io_thread_ = std::thread([this] { Run(); });
  if (kind_ == Kind::kModem) {
    ModemWaitStopSignal();
    modem_thread_ = std::thread([this] { WatchModemLines(); });
  }
}

void HostSerialLine::Stop() {
  if (!io_thread_.joinable()) return;
  stopping_ = true;
  Wake();
  io_thread_.join();
  if (modem_thread_.joinable()) {
    // Again until it ends: a signal that comes just before its wait starts
    // does not end that wait.
    while (!modem_watch_ended_) {
      pthread_kill(modem_thread_.native_handle(), ModemWaitStopSignal());
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    modem_thread_.join();
  }
}

void HostSerialLine::WatchModemLines() {
  constexpr int kInputs = TIOCM_CTS | TIOCM_DSR | TIOCM_RNG | TIOCM_CD;
  bool driver_waits = true;
  int spurious_wakes = 0;
  while (!stopping_) {
    // The counts of changes first, then the lines: a change in between shows
    // in the counts before the wait and is read at once.
    serial_icounter_struct before{};
    const bool counted = ioctl(fd_, TIOCGICOUNT, &before) == 0;
    const ModemInputs inputs = InputsNow();
    bus_.WithBus([&] { uart_->SetModemInputs(inputs); });
    if (driver_waits && counted) {
      serial_icounter_struct now{};
      if (ioctl(fd_, TIOCGICOUNT, &now) == 0 && ModemCountsDiffer(before, now)) continue;
      if (ioctl(fd_, TIOCMIWAIT, kInputs) == 0) {
        serial_icounter_struct after{};
        const bool changed = ioctl(fd_, TIOCGICOUNT, &after) == 0 && ModemCountsDiffer(now, after);
        spurious_wakes = changed ? 0 : spurious_wakes + 1;
        driver_waits = spurious_wakes < kSpuriousModemWakesLimit;
        continue;
      }
      if (errno == EINTR) continue;
      driver_waits = false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kModemPollMs));
  }
  modem_watch_ended_ = true;
}

ModemInputs HostSerialLine::InputsNow() const {
  switch (kind_) {
    case Kind::kModem: {
      int lines = 0;
      if (ioctl(fd_, TIOCMGET, &lines) != 0) return {};
      return {(lines & TIOCM_CTS) != 0, (lines & TIOCM_DSR) != 0, (lines & TIOCM_RI) != 0,
              (lines & TIOCM_CD) != 0};
    }
    case Kind::kPeer:
      // A null-modem cable: the far side's DTR drives our DSR and DCD.
      if (hung_up_) return {};
      return {true, true, false, true};
    case Kind::kSinkOnly:
      return {};
  }
  return {};
}

void HostSerialLine::Wake() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
}

bool HostSerialLine::TakeReceived(std::uint8_t& byte) {
  if (received_.empty()) return false;
  const bool was_full = received_.size() >= kReceiveBufferSize;
  byte = received_.front();
  received_.pop_front();
  if (was_full) Wake();
  return true;
}

bool HostSerialLine::OfferTransmit(std::uint8_t byte) {
  if (hung_up_) return true;  // nobody on the line: the byte goes nowhere
  if (to_send_.size() >= kSendBufferSize) return false;
  if (to_send_.empty()) Wake();
  to_send_.push_back(byte);
  return true;
}

void HostSerialLine::SetModemOutputs(bool dtr, bool rts) {
  if (kind_ != Kind::kModem) return;
  int lines = 0;
  if (ioctl(fd_, TIOCMGET, &lines) != 0) return;
  const int wanted = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
  if ((lines & (TIOCM_DTR | TIOCM_RTS)) == wanted) return;
  lines = (lines & ~(TIOCM_DTR | TIOCM_RTS)) | wanted;
  ioctl(fd_, TIOCMSET, &lines);
}

void HostSerialLine::Run() {
  while (!stopping_) {
    bool want_read = false;
    bool want_write = false;
    bool alive = false;
    bus_.WithBus([&] {
      alive = !hung_up_;
      want_read = alive && kind_ != Kind::kSinkOnly && received_.size() < kReceiveBufferSize;
      want_write = alive && !to_send_.empty();
    });
    std::array<pollfd, 2> fds{{{wake_fd_, POLLIN, 0}, {fd_, 0, 0}}};
    fds[1].events = static_cast<short>((want_read ? POLLIN : 0) | (want_write ? POLLOUT : 0));
    const nfds_t count = (alive && kind_ != Kind::kSinkOnly) || want_write ? 2 : 1;
    if (poll(fds.data(), count, -1) < 0 && errno != EINTR) break;
    if (fds[0].revents & POLLIN) {
      std::uint64_t drained = 0;
      [[maybe_unused]] const ssize_t n = read(wake_fd_, &drained, sizeof drained);
    }
    if (count == 2) {
      const short got = fds[1].revents;
      if (got & POLLIN) ReadFromHost();
      if (got & POLLOUT) WriteToHost();
      if ((got & (POLLHUP | POLLERR)) && !(got & POLLIN)) HangUp();
    }
  }
  FlushBeforeStop();
}

void HostSerialLine::ReadFromHost() {
  std::array<std::uint8_t, kReceiveBufferSize> chunk{};
  std::size_t room = 0;
  bus_.WithBus([&] { room = kReceiveBufferSize - received_.size(); });
  const ssize_t n = read(fd_, chunk.data(), room);
  if (n > 0) {
    bus_.WithBus([&] {
      received_.insert(received_.end(), chunk.begin(), chunk.begin() + n);
      uart_->PollLine();
    });
  } else if (n == 0 || (n < 0 && errno == EIO)) {
    HangUp();  // the far side has closed: EOF on a socket, EIO on a pty
  }
}

void HostSerialLine::WriteToHost() {
  std::array<std::uint8_t, kSendBufferSize> chunk{};
  std::size_t length = 0;
  bus_.WithBus([&] {
    length = to_send_.size();
    std::copy(to_send_.begin(), to_send_.end(), chunk.begin());
  });
  if (length == 0) return;
  const ssize_t n = kind_ == Kind::kPeer && !isatty(fd_)
                        ? send(fd_, chunk.data(), length, MSG_NOSIGNAL)
                        : write(fd_, chunk.data(), length);
  if (n > 0) {
    bus_.WithBus([&] {
      to_send_.erase(to_send_.begin(), to_send_.begin() + n);
      uart_->PollLine();
    });
  } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
    HangUp();
  }
}

void HostSerialLine::HangUp() {
  bus_.WithBus([&] {
    hung_up_ = true;
    to_send_.clear();
    uart_->SetModemInputs(InputsNow());
    uart_->PollLine();  // a holding register waiting for room empties now
  });
}

void HostSerialLine::FlushBeforeStop() {
  const auto deadline = std::chrono::steady_clock::now() + kFlushLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    bool pending = false;
    bus_.WithBus([&] { pending = !hung_up_ && !to_send_.empty(); });
    if (!pending) return;
    pollfd out{fd_, POLLOUT, 0};
    if (poll(&out, 1, 20) > 0) {
      if (out.revents & (POLLHUP | POLLERR)) return;
      WriteToHost();
    }
  }
}

}  // namespace pc
