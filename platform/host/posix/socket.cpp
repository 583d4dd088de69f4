// A caller's connected socket on a POSIX host.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host/host.h"
#include "platform/host/posix/posix.h"

namespace host {

using posix::Fd;

bool IsConnectedSocket(Handle handle) {
  if (!handle.IsOpen() || handle.Native() < 0) return false;
  int type = 0;
  socklen_t type_size = sizeof type;
  sockaddr_storage peer{};
  socklen_t peer_size = sizeof peer;
  return ::getsockopt(Fd(handle), SOL_SOCKET, SO_TYPE, &type, &type_size) == 0 &&
         type == SOCK_STREAM &&
         ::getpeername(Fd(handle), reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0;
}

void PrepareCallerSocket(Handle handle) {
  const int on = 1;
  (void)::setsockopt(Fd(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  (void)::setsockopt(Fd(handle), SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

int SocketReceive(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got) {
  return posix::Counted(
      posix::Retry([&] { return ::recv(Fd(handle), bytes.data(), bytes.size(), MSG_DONTWAIT); }),
      got, dos::kDiskReadError);
}

int SocketSend(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& sent) {
  return posix::Counted(posix::Retry([&] {
                          return ::send(Fd(handle), bytes.data(), bytes.size(),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
                        }),
                        sent, dos::kDiskWriteError);
}

void CloseSocket(Handle& handle) {
  if (handle.IsOpen()) ::close(Fd(handle));
  handle = Handle();
}

}  // namespace host
