// A caller's connected socket on Windows, over Winsock.
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host {
namespace win32 {

// Winsock is started once, the first time a socket is looked at, and stays
// up for the run.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

bool IsSocket(HANDLE handle) {
  // A socket is a pipe or a device to GetFileType; only Winsock can tell.
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_PIPE && type != FILE_TYPE_UNKNOWN && type != FILE_TYPE_CHAR) return false;
  if (!StartWinsock()) return false;
  int socket_type = 0;
  int size = sizeof socket_type;
  return getsockopt(reinterpret_cast<SOCKET>(handle), SOL_SOCKET, SO_TYPE,
                    reinterpret_cast<char*>(&socket_type), &size) == 0;
}

}  // namespace win32

namespace {

SOCKET SocketOf(Handle handle) {
  return static_cast<SOCKET>(handle.Native());
}

int Counted(int moved, std::size_t& count, int fallback) {
  count = 0;
  if (moved >= 0) {
    count = static_cast<std::size_t>(moved);
    return dos::kOk;
  }
  const int error = WSAGetLastError();
  if (error == WSAEWOULDBLOCK) return kWouldBlock;
  // The client has gone without a proper close: the end of the call.
  if (error == WSAECONNRESET || error == WSAECONNABORTED) return dos::kOk;
  return fallback;
}

// Reads and writes never wait: the socket is made non-blocking the first
// time it is used. A socket the BBS handed over may be in either mode.
void NeverWait(SOCKET socket) {
  u_long on = 1;
  ioctlsocket(socket, FIONBIO, &on);
}

}  // namespace

bool IsConnectedSocket(Handle handle) {
  if (!handle.IsOpen() || !win32::IsSocket(win32::Native(handle))) return false;
  int type = 0;
  int type_size = sizeof type;
  sockaddr_storage peer{};
  int peer_size = sizeof peer;
  return getsockopt(SocketOf(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                    &type_size) == 0 &&
         type == SOCK_STREAM &&
         getpeername(SocketOf(handle), reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0;
}

void SendWithoutDelay(Handle handle) {
  const BOOL on = TRUE;
  (void)setsockopt(SocketOf(handle), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
                   sizeof on);
  NeverWait(SocketOf(handle));
}

int SocketReceive(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got) {
  NeverWait(SocketOf(handle));
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  return Counted(recv(SocketOf(handle), reinterpret_cast<char*>(bytes.data()), size, 0), got,
                 dos::kDiskReadError);
}

int SocketSend(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& sent) {
  NeverWait(SocketOf(handle));
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  return Counted(send(SocketOf(handle), reinterpret_cast<const char*>(bytes.data()), size, 0), sent,
                 dos::kDiskWriteError);
}

void CloseSocket(Handle& handle) {
  if (handle.IsOpen()) closesocket(SocketOf(handle));
  handle = Handle();
}

}  // namespace host
