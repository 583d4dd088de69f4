// Waiting for handles on Windows. A wake-up event is a manual-reset event;
// events and the console's input are waited on with WaitForMultipleObjects.
// Pipes and sockets have nothing to wait on that also says whether a read
// would wait, so they are looked at (PeekNamedPipe, select) between short
// waits on the rest.
#include <algorithm>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host {

using win32::Native;

namespace {

// How long a wait that has a pipe or a socket among its handles sleeps
// between two looks at them.
constexpr DWORD kLookEveryMs = 10;

enum class Kind { kEvent, kConsole, kPipe, kSocket, kAlwaysReady, kNone };

Kind KindOf(HANDLE handle) {
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return Kind::kNone;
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

void LookAt(Watch& watch, Kind kind) {
  const HANDLE handle = Native(watch.handle);
  switch (kind) {
    case Kind::kEvent:
      watch.readable = watch.read && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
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
    case Kind::kSocket: {
      const SOCKET socket = win32::OwnSocket(handle);
      fd_set reads, writes, faults;
      FD_ZERO(&reads);
      FD_ZERO(&writes);
      FD_ZERO(&faults);
      FD_SET(socket, &reads);
      FD_SET(socket, &writes);
      FD_SET(socket, &faults);
      timeval now{0, 0};
      if (select(0, &reads, &writes, &faults, &now) == SOCKET_ERROR) {
        watch.hung_up = true;
        break;
      }
      watch.readable = watch.read && FD_ISSET(socket, &reads);
      watch.writable = watch.write && FD_ISSET(socket, &writes);
      watch.hung_up = FD_ISSET(socket, &faults);
      break;
    }
    case Kind::kAlwaysReady:
      watch.readable = watch.read;
      watch.writable = watch.write;
      break;
    case Kind::kNone:
      break;
  }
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
  kinds.clear();
  waitable.clear();
  bool looks = false;  // a pipe or a socket is among them
  for (const Watch& watch : watches) {
    const Kind kind = KindOf(Native(watch.handle));
    if (kind == Kind::kNone) return kWaitFailed;
    kinds.push_back(kind);
    if (kind == Kind::kEvent || (kind == Kind::kConsole && watch.read)) {
      waitable.push_back(Native(watch.handle));
    }
    looks = looks || kind == Kind::kPipe || kind == Kind::kSocket;
  }
  const ULONGLONG start = GetTickCount64();
  for (;;) {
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
