// Waiting for handles on Windows. A wake-up event is a manual-reset event;
// events, the console's input and sockets (through an event that Winsock
// sets, WSAEventSelect) are waited on with WaitForMultipleObjects, so a door
// waiting for its caller sleeps until something happens. A wake only says
// that something may have: every handle is looked at (select for a socket)
// before a wait returns. Pipes have nothing to wait on that also says whether
// a read would wait, so a wait that has one looks at it (PeekNamedPipe)
// between short waits on the rest.
#include <algorithm>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host {

using win32::Native;

namespace {

// How long a wait that has a pipe among its handles sleeps between two looks
// at it.
constexpr DWORD kLookEveryMs = 10;

enum class Kind { kEvent, kConsole, kPipe, kSocket, kSerialPort, kAlwaysReady, kNone };

Kind KindOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Kind::kNone;
  if (win32::IsSerialPort(handle)) return Kind::kSerialPort;
  if (win32::IsSocket(handle)) return Kind::kSocket;
  switch (GetFileType(handle)) {
    case FILE_TYPE_PIPE:
      return Kind::kPipe;
    case FILE_TYPE_CHAR: {
      DWORD mode = 0;
      return GetConsoleMode(handle, &mode) ? Kind::kConsole : Kind::kAlwaysReady;
    }
    case FILE_TYPE_DISK:
      return Kind::kAlwaysReady;
    default:
      // An event, or another waitable object.
      return Kind::kEvent;
  }
}

// Whether the console has a key to read. Other input (mouse, focus, key
// releases) would wake a wait for nothing and is taken off the queue.
bool ConsoleKeyWaiting(HANDLE console) {
  for (;;) {
    INPUT_RECORD record{};
    DWORD count = 0;
    if (!PeekConsoleInputW(console, &record, 1, &count) || count == 0) return false;
    if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return true;
    ReadConsoleInputW(console, &record, 1, &count);
  }
}

// A socket's state as it stands. Out-of-band bytes are no hang-up: a
// client's urgent byte would otherwise stay "ready" until read with MSG_OOB,
// which nothing here does, and every wait would return at once. The far end
// has gone when a readable socket has nothing to give (it closed) or fails
// (a reset); it is looked for whatever the watch asks, as poll reports a
// hang-up.
void LookAtSocket(Watch& watch, SOCKET socket) {
  fd_set reads;
  fd_set writes;
  FD_ZERO(&reads);
  FD_ZERO(&writes);
  FD_SET(socket, &reads);
  FD_SET(socket, &writes);
  timeval now{0, 0};
  if (select(0, &reads, &writes, nullptr, &now) == SOCKET_ERROR) {
    watch.hung_up = true;
    return;
  }
  if (FD_ISSET(socket, &reads)) {
    char next = 0;
    const int peeked = recv(socket, &next, 1, MSG_PEEK);
    watch.hung_up = peeked == 0 || (peeked < 0 && WSAGetLastError() != WSAEWOULDBLOCK);
    watch.readable = watch.read;
  }
  watch.writable = watch.write && FD_ISSET(socket, &writes);
}

void LookAt(Watch& watch, Kind kind) {
  const HANDLE handle = Native(watch.handle);
  switch (kind) {
    case Kind::kEvent:
      watch.readable = watch.read && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
      break;
    case Kind::kSerialPort:
      win32::LookAtSerialPort(watch);
      break;
    case Kind::kConsole:
      watch.readable = watch.read && ConsoleKeyWaiting(handle);
      watch.writable = watch.write;
      break;
    case Kind::kPipe: {
      DWORD waiting = 0;
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &waiting, nullptr)) {
        watch.readable = watch.read && waiting > 0;
      } else if (watch.read) {
        // The writer has gone: the end of the input. A pipe that cannot be
        // looked into (Wine's view of a host's pipe or FIFO says "not
        // supported") is taken as readable, and the read waits instead.
        watch.hung_up = GetLastError() == ERROR_BROKEN_PIPE;
        watch.readable = true;
      }
      watch.writable = watch.write;
      break;
    }
    case Kind::kSocket:
      LookAtSocket(watch, win32::OwnSocket(handle));
      break;
    case Kind::kAlwaysReady:
      watch.readable = watch.read;
      watch.writable = watch.write;
      break;
    case Kind::kNone:
      break;
  }
}

// A socket has one set of selected events: a wait that watches it twice
// (for reading, and for writing) selects them once, for both.
bool FirstWatchOf(std::span<const Watch> watches, const Watch& watch) {
  const auto same = [&](const Watch& other) { return other.handle == watch.handle; };
  // `watch` is one of `watches`, so one is found.
  return &*std::find_if(watches.begin(), watches.end(), same) == &watch;
}

long NetworkEventsFor(std::span<const Watch> watches, Handle socket) {
  long events = FD_CLOSE;
  for (const Watch& watch : watches) {
    if (watch.handle != socket) continue;
    if (watch.read) events |= FD_READ;
    if (watch.write) events |= FD_WRITE;
  }
  return events;
}

}  // namespace

WakeEvent::WakeEvent()
    : handle_(win32::FromNative(CreateEventW(nullptr, /*manual reset=*/TRUE, FALSE, nullptr))) {}

WakeEvent::~WakeEvent() {
  if (handle_.IsOpen()) CloseHandle(Native(handle_));
}

void WakeEvent::Set() const {
  SetEvent(Native(handle_));
}

void WakeEvent::Clear() const {
  ResetEvent(Native(handle_));
}

int WaitFor(std::span<Watch> watches, int timeout_ms) {
  thread_local std::vector<Kind> kinds;
  thread_local std::vector<HANDLE> waitable;
  thread_local std::vector<WSAEVENT> socket_events;  // among waitable, reset before each look
  kinds.clear();
  waitable.clear();
  socket_events.clear();
  bool looks = false;  // a pipe, or a socket with no event, is among them
  for (const Watch& watch : watches) {
    const HANDLE handle = Native(watch.handle);
    const Kind kind = KindOf(handle);
    if (kind == Kind::kNone) return kWaitFailed;
    kinds.push_back(kind);
    if (kind == Kind::kEvent || (kind == Kind::kConsole && watch.read)) {
      waitable.push_back(handle);
    } else if (kind == Kind::kSocket && timeout_ms != 0 && FirstWatchOf(watches, watch)) {
      const WSAEVENT event = win32::SocketEvent(handle, NetworkEventsFor(watches, watch.handle));
      if (event == WSA_INVALID_EVENT) {
        looks = true;
      } else {
        waitable.push_back(event);
        socket_events.push_back(event);
      }
    }
    looks = looks || kind == Kind::kPipe;
  }
  // A COM port's reads and writes end by events of their own.
  for (std::size_t i = 0; i < watches.size(); ++i) {
    if (kinds[i] == Kind::kSerialPort) win32::AddSerialPortEvents(watches[i], waitable);
  }
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    // Reset before the look: what happens after it sets the event again.
    for (const WSAEVENT event : socket_events) WSAResetEvent(event);
    int ready = 0;
    for (std::size_t i = 0; i < watches.size(); ++i) {
      Watch& watch = watches[i];
      watch.readable = watch.writable = watch.hung_up = false;
      LookAt(watch, kinds[i]);
      if (watch.Ready()) ++ready;
    }
    if (ready > 0 || timeout_ms == 0) return ready;
    DWORD left = INFINITE;
    if (timeout_ms > 0) {
      const ULONGLONG passed = GetTickCount64() - start;
      if (passed >= static_cast<ULONGLONG>(timeout_ms)) return 0;
      left = static_cast<DWORD>(timeout_ms - passed);
    }
    if (looks) left = std::min(left, kLookEveryMs);
    if (waitable.empty()) {
      ::Sleep(left);
    } else if (WaitForMultipleObjects(static_cast<DWORD>(waitable.size()), waitable.data(), FALSE,
                                      left) == WAIT_FAILED) {
      return kWaitFailed;
    }
  }
}

}  // namespace host
