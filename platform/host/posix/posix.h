// Inside the POSIX host: what its files share. Not for use outside
// platform/host/posix/.
#pragma once

#include <cerrno>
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
