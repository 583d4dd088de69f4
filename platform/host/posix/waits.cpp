// Waiting for handles on a POSIX host: poll(2), and an eventfd as the wake-up
// event.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/posix/posix.h"

namespace host {

using posix::Fd;

WakeEvent::WakeEvent() : handle_(posix::FromFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))) {}

WakeEvent::~WakeEvent() {
  if (handle_.IsOpen()) ::close(Fd(handle_));
}

void WakeEvent::Set() const {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(Fd(handle_), &one, sizeof one);
}

void WakeEvent::Clear() const {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = ::read(Fd(handle_), &count, sizeof count);
}

int WaitFor(std::span<Watch> watches, int timeout_ms) {
  // Most waits watch two or three handles; the vector is kept per thread so
  // that an idle loop allocates nothing.
  thread_local std::vector<pollfd> fds;
  fds.clear();
  for (Watch& watch : watches) {
    watch.readable = watch.writable = watch.hung_up = false;
    const auto events = static_cast<short>((watch.read ? POLLIN : 0) | (watch.write ? POLLOUT : 0));
    fds.push_back({watch.handle.IsOpen() ? Fd(watch.handle) : -1, events, 0});
  }
  const int ready = ::poll(fds.data(), fds.size(), timeout_ms);
  if (ready < 0) return errno == EINTR ? kInterrupted : kWaitFailed;
  for (std::size_t i = 0; i < watches.size(); ++i) {
    const short got = fds[i].revents;
    watches[i].readable = (got & POLLIN) != 0;
    watches[i].writable = (got & POLLOUT) != 0;
    watches[i].hung_up = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }
  return ready;
}

}  // namespace host
