// Inside the Win32 host: what its files share. Not for use outside
// platform/host/win32/.
#pragma once

// Winsock 2 before the rest of Windows, which would bring in the first Winsock.
#include <winsock2.h>

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/host/host.h"

namespace host::win32 {

// A HANDLE is a number the kernel gave out, never memory to read through, so
// making it from an integer costs the optimiser nothing.
inline HANDLE Native(Handle handle) {
  return reinterpret_cast<HANDLE>(handle.Native());  // NOLINT(performance-no-int-to-ptr)
}
// A null HANDLE (GetStdHandle's "none") is no handle, as INVALID_HANDLE_VALUE is.
inline Handle FromNative(HANDLE native) {
  return native == nullptr ? Handle() : Handle::FromNative(reinterpret_cast<std::intptr_t>(native));
}

// Names are UTF-8 above the seam and UTF-16 in the Win32 calls.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// The nearest DOS error number for a Win32 error.
int ErrorFromWin32(DWORD error, int fallback);

// What stands at a name, opened only to be looked at (no access to its
// contents); links are followed unless `follow` is false. INVALID_HANDLE_VALUE
// when nothing is there.
HANDLE OpenToLookAt(std::string_view path, bool follow);

// The process's record locks on the file of a handle about to close, given
// back (locks.cpp).
void ForgetRecordLocks(HANDLE closing);

// The socket a handle is, as the process's own, or INVALID_SOCKET when it is
// none; Winsock is started on the way (socket.cpp). ForgetSocket before the
// handle closes.
SOCKET OwnSocket(HANDLE handle);
bool IsSocket(HANDLE handle);
// The event that a wait on the socket of `handle` sleeps on: Winsock sets it
// when one of `network_events` (FD_READ, FD_WRITE, FD_CLOSE) happens, and
// leaves the resetting to the wait. WSA_INVALID_EVENT when there is none.
// Selecting events makes the socket non-blocking, as the door keeps it. The
// events are the socket's, not the wait's: one wait on a socket at a time.
WSAEVENT SocketEvent(HANDLE handle, long network_events);
void ForgetSocket(HANDLE handle);

// The COM ports open as serial devices (serial_device.cpp), for the idle
// wait: whether a handle is one; what it is ready for now (its watch's
// readable, writable and hung_up); and the events that are set when that
// may change, added to `events`.
bool IsSerialPort(HANDLE handle);
void LookAtSerialPort(Watch& watch);
void AddSerialPortEvents(const Watch& watch, std::vector<HANDLE>& events);

}  // namespace host::win32
