// A caller's connected socket on Windows, over Winsock.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host {
namespace win32 {
namespace {

// Winsock is started once, the first time a socket is looked at, and stays
// up for the run.
bool StartWinsock() {
  static const bool started = [] {
    WSADATA data{};
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// A socket that the BBS handed over, opened again as the door's own. Wine
// takes a socket that a program inherited for a receive or a wait only (to
// everything else it is no socket: WSAENOTSOCK), but takes in full one made
// from its protocol information; Windows takes either. What each handle
// looked at is, INVALID_SOCKET for no socket, until it is closed, and the
// event that waits on it sleep on, made at the first such wait.
struct Own {
  SOCKET socket = INVALID_SOCKET;
  WSAEVENT event = WSA_INVALID_EVENT;
};
struct OwnSockets {
  std::mutex mutex;
  std::map<HANDLE, Own> of;
};

OwnSockets& TheOwnSockets() {
  static OwnSockets& sockets = *new OwnSockets;
  return sockets;
}

SOCKET MadeOwn(SOCKET given) {
  int type = 0;
  int size = sizeof type;
  if (getsockopt(given, SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type), &size) == 0) {
    return given;  // the process's own already
  }
  WSAPROTOCOL_INFOW info{};
  if (WSADuplicateSocketW(given, GetCurrentProcessId(), &info) != 0) return INVALID_SOCKET;
  return WSASocketW(FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, FROM_PROTOCOL_INFO, &info, 0,
                    WSA_FLAG_NO_HANDLE_INHERIT);
}

}  // namespace

SOCKET OwnSocket(HANDLE handle) {
  // A socket is a pipe or a device to GetFileType; only Winsock can tell.
  const DWORD type = GetFileType(handle);
  if (type != FILE_TYPE_PIPE && type != FILE_TYPE_UNKNOWN && type != FILE_TYPE_CHAR) {
    return INVALID_SOCKET;
  }
  if (!StartWinsock()) return INVALID_SOCKET;
  OwnSockets& sockets = TheOwnSockets();
  const std::lock_guard guard(sockets.mutex);
  if (const auto known = sockets.of.find(handle); known != sockets.of.end()) {
    return known->second.socket;
  }
  const SOCKET own = MadeOwn(reinterpret_cast<SOCKET>(handle));
  if (own != INVALID_SOCKET) {
    // Reads and writes never wait, whichever mode the BBS left it in.
    u_long on = 1;
    ioctlsocket(own, FIONBIO, &on);
  }
  sockets.of.emplace(handle, Own{.socket = own});
  return own;
}

WSAEVENT SocketEvent(HANDLE handle, long network_events) {
  if (OwnSocket(handle) == INVALID_SOCKET) return WSA_INVALID_EVENT;
  OwnSockets& sockets = TheOwnSockets();
  const std::lock_guard guard(sockets.mutex);
  Own& own = sockets.of.at(handle);
  if (own.event == WSA_INVALID_EVENT) own.event = WSACreateEvent();
  // Selected again for every wait, not only when the events change: Winsock
  // records an event at once when its condition already holds (bytes there,
  // room to send), whereas FD_READ and FD_WRITE once recorded come back only
  // after a recv, or a send that would block. So a wait never sleeps past
  // bytes that came before it, whatever the caller did with the last ones.
  if (own.event == WSA_INVALID_EVENT ||
      WSAEventSelect(own.socket, own.event, network_events) == SOCKET_ERROR) {
    return WSA_INVALID_EVENT;
  }
  return own.event;
}

bool IsSocket(HANDLE handle) {
  return OwnSocket(handle) != INVALID_SOCKET;
}

void ForgetSocket(HANDLE handle) {
  OwnSockets& sockets = TheOwnSockets();
  const std::lock_guard guard(sockets.mutex);
  if (const auto known = sockets.of.find(handle); known != sockets.of.end()) {
    const Own& own = known->second;
    if (own.event != WSA_INVALID_EVENT) {
      // The socket may be the BBS's own, which it goes on using after the
      // door: no events of ours are left selected on it.
      WSAEventSelect(own.socket, nullptr, 0);
      WSACloseEvent(own.event);
    }
    if (own.socket != INVALID_SOCKET && own.socket != reinterpret_cast<SOCKET>(handle)) {
      closesocket(own.socket);
    }
    sockets.of.erase(known);
  }
}

}  // namespace win32

namespace {

SOCKET SocketOf(Handle handle) {
  return win32::OwnSocket(win32::Native(handle));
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

}  // namespace

bool IsConnectedSocket(Handle handle) {
  if (!handle.IsOpen() || SocketOf(handle) == INVALID_SOCKET) return false;
  int type = 0;
  int type_size = sizeof type;
  sockaddr_storage peer{};
  int peer_size = sizeof peer;
  return getsockopt(SocketOf(handle), SOL_SOCKET, SO_TYPE, reinterpret_cast<char*>(&type),
                    &type_size) == 0 &&
         type == SOCK_STREAM &&
         getpeername(SocketOf(handle), reinterpret_cast<sockaddr*>(&peer), &peer_size) == 0;
}

void PrepareCallerSocket(Handle handle) {
  const BOOL on = TRUE;
  const char* const value = reinterpret_cast<const char*>(&on);
  (void)setsockopt(SocketOf(handle), IPPROTO_TCP, TCP_NODELAY, value, sizeof on);
  (void)setsockopt(SocketOf(handle), SOL_SOCKET, SO_OOBINLINE, value, sizeof on);
}

int SocketReceive(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got) {
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  return Counted(recv(SocketOf(handle), reinterpret_cast<char*>(bytes.data()), size, 0), got,
                 dos::kDiskReadError);
}

int SocketSend(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& sent) {
  const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 1 << 30));
  return Counted(send(SocketOf(handle), reinterpret_cast<const char*>(bytes.data()), size, 0), sent,
                 dos::kDiskWriteError);
}

void CloseSocket(Handle& handle) {
  if (handle.IsOpen()) {
    win32::ForgetSocket(win32::Native(handle));
    closesocket(static_cast<SOCKET>(handle.Native()));
  }
  handle = Handle();
}

}  // namespace host
