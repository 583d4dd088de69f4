// Inside the POSIX host: what its files share. Not for use outside
// platform/host/posix/.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string_view>

#include "platform/host/host.h"

namespace host::posix {

inline int Fd(Handle handle) {
  return static_cast<int>(handle.Native());
}
inline Handle FromFd(int fd) {
  return fd < 0 ? Handle() : Handle::FromNative(fd);
}

// The nearest DOS error number for an errno.
int ErrorFromErrno(int host_errno, int fallback);
// The same for a failed open, create, erase or rename of `path`: a missing
// directory on the way is "path not found", not "file not found".
int OpenError(int host_errno, std::string_view path);

// The result of a read or write that moved `done` bytes (-1: failed, with
// errno): the count in `count`, or the seam's result for the failure.
inline int Counted(long done, std::size_t& count, int fallback) {
  count = done > 0 ? static_cast<std::size_t>(done) : 0;
  if (done >= 0) return dos::kOk;
  if (errno == EINTR) return kInterrupted;
  if (errno == EAGAIN || errno == EWOULDBLOCK) return kWouldBlock;
  return ErrorFromErrno(errno, fallback);
}

// Retries a call interrupted by a signal.
template <class Call>
auto Retry(Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Retries it unless the caller takes interruptions itself.
template <class Call>
auto RetryUnless(bool interruptible, Call call) {
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR || interruptible) return result;
  }
}

}  // namespace host::posix
