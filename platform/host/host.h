// The host seam: every call the DOS and PC layers of platform/ make into the
// host system, and nothing else. Nothing above platform/ includes this
// header; the layers above see the DOS services (platform/dos/dos.h) and the
// PC's devices, which are written over these functions.
//
// What a host must provide: a definition of every function and member
// declared here, in files of its own folder (platform/host/posix/ for Linux,
// platform/host/win32/ for Windows), with these rules throughout:
// - Results are DOS error numbers (dos::ErrorCode, kOk for success), mapped
//   from the host's own errors in the host's files; the mapping of a failed
//   open names a missing directory on the way kPathNotFound, not
//   kFileNotFound. Two results are the seam's own and never reach a DOS
//   caller: kWouldBlock and kInterrupted, below.
// - A call that a signal interrupts is retried inside the host's files,
//   except where the call takes `interruptible` and it is true: it then
//   gives kInterrupted, so that the DOS layer can act on the signal.
// - No call ends the program, raises a signal on it or throws, except
//   EndBySignal. Handles are never inherited by programs the door starts.
// - The DOS rules (names, faults injected by tests, what an open may take,
//   the run-time errors) are not the host's business: they stay in
//   platform/dos/, which calls these.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/dos/error_codes.h"
#include "platform/host/types.h"

namespace host {

// The seam's own results beside the DOS error numbers.
// A call that does not wait found nothing to read or no room to write.
inline constexpr int kWouldBlock = -1;
// An interruptible call was interrupted by a signal.
inline constexpr int kInterrupted = -2;
// A wait that could not be made at all (a handle that is none).
inline constexpr int kWaitFailed = -3;

// ---------------------------------------------------------------------------
// Files (posix/files.cpp).

enum class Access { kRead, kWrite, kReadWrite };
enum class Creation {
  kExisting,  // the file must exist
  kCreate,    // made empty when missing, an existing one left as it is
  kTruncate,  // made when missing, an existing one emptied
  kNew,       // made under the name itself, and only when nothing stands there
};
// What the name may lead to. Every rule refuses a directory (kAccessDenied).
// kNoLink: only a regular file under the name itself; a link (to anything or
// to nothing) is refused, and no link's target is ever opened or made.
// kRegular: links are followed, but what they lead to must be a regular
// file. Under either, a device, pipe or socket is refused with kAccessDenied
// without waiting on it, and never becomes the program's terminal.
enum class NameRule { kAny, kNoLink, kRegular };
struct OpenOptions {
  Access access = Access::kRead;
  Creation creation = Creation::kExisting;
  NameRule rule = NameRule::kAny;
  bool append = false;         // every write goes to the end
  bool interruptible = false;  // an open that waits (a FIFO) may give kInterrupted
  // With `interruptible`: a handle (the DOS layer's stop signal) whose being
  // readable ends the wait of an open for writing on a FIFO with no reader
  // yet, as a signal during the wait does. A signal noted just before such
  // an open would otherwise not end it, since the wait had not begun.
  Handle stop{};
};
int Open(std::string_view path, const OpenOptions& options, Handle& handle);
// Gives the handle back and makes it no handle; the host's error when the
// close reports one (a write the disk could not take after all).
int Close(Handle& handle);

Handle StandardInput();
Handle StandardOutput();
Handle StandardError();
// The program's name without its directory, for a line on standard error.
std::string ProgramShortName();

// Reads and writes at the handle's position (pipes, terminals, devices) or
// at an offset in bytes (files). `got` 0 and kOk: the end. A read or write
// may do less than asked; the caller asks again for the rest. A write to a
// pipe whose reader has gone fails once IgnoreBrokenPipe has been called.
int Read(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got,
         bool interruptible = false);
int Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& written,
          bool interruptible = false);
int ReadAt(Handle handle, std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got);
int WriteAt(Handle handle, std::int64_t offset, std::span<const std::uint8_t> bytes,
            std::size_t& written);
int SizeOf(Handle handle, std::int64_t& bytes);
int Truncate(Handle handle, std::int64_t bytes);
// Puts what was written on the disk; for a pipe or a terminal, kOk.
int Commit(Handle handle);
// Starts putting the `just_written` bytes before the handle's position on
// the disk, without waiting for it, so that a later Commit has little left
// to do; nothing for a pipe or a device, or where the host has no such call.
void StartWritingBack(Handle handle, std::size_t just_written);
// Gives the file the access rights of the regular file at `path`, if there
// is one (a replacement takes the place of that file).
void TakeRightsOf(Handle handle, std::string_view path);
// Whether the name still leads, without following a link, to this file.
bool StillNamed(Handle handle, std::string_view path);

int Erase(std::string_view path);
// Replaces `to` by `from` in one step, then commits the directory of `to`
// to the disk (the rename stands whatever the commit says).
int Rename(std::string_view from, std::string_view to);
int ChangeDirectory(std::string_view path);

FileKind KindOf(std::string_view path, bool follow);
std::string FinalName(std::string_view path);  // "" when it leads to nothing
bool SameFile(std::string_view a, std::string_view b);
std::int64_t DiskFree(std::string_view path);  // -1 when the host cannot tell
// A name nobody can guess ahead of the run, for a file made beside another.
std::string UnguessableSuffix();

// ---------------------------------------------------------------------------
// Locks (posix/locks.cpp). Regions are in bytes; `bytes` 0 means from
// `first` to the end of the file and beyond. Without `wait`, a lock in the
// way gives kLockViolation and nothing is locked.

enum class LockKind { kShared, kExclusive };
// Record locks of the process: closing any handle of the file in this
// process gives every one of them back (the record file's rule on DOS).
int LockRecords(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind, bool wait);
int UnlockRecords(Handle handle, std::int64_t first, std::int64_t bytes);
// Locks of the handle itself: they stay with it whatever else the process
// opens and closes, and go with it. An exclusive lock on a handle opened for
// reading only is kAccessDenied.
int LockHandleRegion(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind,
                     bool wait);
// Whether a lock of another handle is in the way of one of this kind; a lock
// that cannot be asked about counts as in the way.
bool HandleRegionHeld(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind);
// A lock on a directory itself, which stays with the directory whatever is
// removed from it or put in its place. kPathNotFound for no directory; a
// file system that cannot lock a directory gives kInvalidHandle.
int OpenDirectory(std::string_view path, Handle& handle);
int LockDirectory(Handle handle, LockKind kind, bool wait);

// ---------------------------------------------------------------------------
// Time (posix/time.cpp).

// The local time of day in seconds since midnight (a leap second reads as
// second 59); read once at start, so it may be slow.
double LocalSecondsSinceMidnight();
// A clock that never steps, in seconds, read before every piece of output:
// cheap, and ticks of a few milliseconds are fine.
double MonotonicSeconds();
// The wall clock in seconds since 1970, and the local date it falls on.
std::int64_t WallClockSeconds();
struct LocalDate {
  int year = 1980;
  int month = 1;
  int day = 1;
};
LocalDate LocalDateOf(std::int64_t wall_clock_seconds);
void Sleep(int milliseconds);

// ---------------------------------------------------------------------------
// Waiting for handles (posix/waits.cpp).

// An event that any thread, and a signal handler, can set, and that a wait
// can watch as a handle: readable from Set until Clear.
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;
  void Set() const;  // async-signal-safe
  void Clear() const;
  Handle handle() const { return handle_; }

 private:
  Handle handle_;
};

// One handle a wait watches, and what it found. A handle watched for
// neither reading nor writing still reports a hang-up or a failure.
struct Watch {
  Handle handle;
  bool read = false;
  bool write = false;
  bool readable = false;  // or at its end
  bool writable = false;
  bool hung_up = false;  // the far end has gone, or the handle failed
  bool Ready() const { return readable || writable || hung_up; }
};
// Sleeps until a watched handle is ready or `timeout_ms` have passed (-1: no
// limit; 0: only looks). The number of handles ready, 0 at the timeout; a
// signal ends the wait with kInterrupted; kWaitFailed when it cannot wait.
int WaitFor(std::span<Watch> watches, int timeout_ms);

// ---------------------------------------------------------------------------
// Signals (posix/signals.cpp). Signal numbers are the host's; the DOS layer
// only hands them back and reports them (exit code 128 + number).

using SignalHandler = void (*)(int signal_number);
// Catches every signal whose default action ends the program and that
// someone other than the program may send (a BBS's hang-up or stop, a
// sysop's kill), with `handler`, which interrupts blocked calls (no restart).
// The faults a program raises on itself stay with the run-time.
void CatchEndingSignals(SignalHandler handler);
// The BBS's hang-up and stop: SIGHUP, SIGTERM, SIGINT (on Windows the
// console's close, logoff or shutdown, and Ctrl-C or Ctrl-Break).
bool IsHangUpSignal(int signal_number);
// abort(): ends the program whatever a handler does.
bool IsAbortSignal(int signal_number);
// Ends the program as the signal does by default. Async-signal-safe.
void EndBySignal(int signal_number);
// A write to a pipe or socket whose reader has gone fails; it never ends
// the program.
void IgnoreBrokenPipe();

// ---------------------------------------------------------------------------
// Terminals (posix/terminal.cpp).

bool IsTerminal(Handle handle);
// Puts the terminal on `handle` into raw mode for the run (eight bits, no
// echo, no line editing, no signal keys, no flow control, no translation),
// keeping its settings for RestoreTerminal; false for no terminal.
bool EnterRawMode(Handle handle);
// The settings EnterRawMode found, back; nothing if it found none.
// Async-signal-safe.
void RestoreTerminal();

// The PC console's display on the host's terminal (posix/curses_console.cpp):
// the screen model shown on the terminal of standard input and output and
// the keys typed there read as the PC's key codes.
namespace console {
// Takes over the terminal; false when there is none (or it cannot be
// driven), and the console stays headless.
bool Start();
bool Active();
// Until the terminal has at least 80 x 25 cells: a few lines saying so,
// redrawn whenever the window changes size. False when the sysop gives up
// (Q, Esc or Ctrl-C) or `stop_asked` says a signal asks the program to end.
bool WaitForFullSize(bool (*stop_asked)());
// Brings the terminal up to date with the screen. Unless `now` is set, a
// redraw that follows the last one within a few milliseconds waits for a
// later call, so a polling loop does not redraw for every character.
void Show(const ScreenImage& screen, bool now);
// Moves the keys typed so far into `keys` as PC key codes (extended keys
// as 0 and a scan code). With `ctrl_c_breaks`, Ctrl-C sets `break_typed`
// instead of being a key.
void ReadKeys(std::deque<std::uint8_t>& keys, bool ctrl_c_breaks, bool& break_typed);
void DiscardTypeAhead();
// Gives the terminal back, with the last screen left readable on it.
void Stop(const ScreenImage& screen);
// For a signal that ends the program at once: the terminal's settings back
// and its modes reset. Async-signal-safe.
void RestoreFromSignal();
// The handle to wait on for keys.
Handle KeyboardHandle();
}  // namespace console

// ---------------------------------------------------------------------------
// A UART's line side on a host device (posix/serial_device.cpp): a serial
// port, a pseudo-terminal, a local socket's path, or /dev/null. The device is
// in raw mode while it is open, its settings (the speed the BBS set) kept
// and given back at the end.

enum class SerialKind {
  kModem,     // a serial port: modem lines from the device
  kPeer,      // a pseudo-terminal or socket: carrier while the far side is open
  kSinkOnly,  // no line behind it: output only, no carrier
};
struct ModemLines {
  bool cts = false;
  bool dsr = false;
  bool ri = false;
  bool dcd = false;
};

class SerialDevice {
 public:
  // Null when the path cannot be opened, with the host's reason in `reason`;
  // `reason` stays empty when nothing is at the path (an empty slot).
  static std::unique_ptr<SerialDevice> Open(const std::string& path, std::string& reason);
  // The host's device for COM port `port` (1-4) where the sysop names none.
  static std::string DefaultPath(int port);
  ~SerialDevice();
  SerialDevice(const SerialDevice&) = delete;
  SerialDevice& operator=(const SerialDevice&) = delete;

  SerialKind Kind() const;
  Handle handle() const;  // to wait on; reads and writes never wait
  // A peer whose far side had already gone when it was opened.
  bool FoundHungUp() const;

  // Without waiting: kOk with `got` 0 when the far side has closed,
  // kWouldBlock when nothing is there.
  int Receive(std::span<std::uint8_t> bytes, std::size_t& got);
  int Send(std::span<const std::uint8_t> bytes, std::size_t& sent);

  // A modem's lines (kModem only; all off otherwise or when unreadable).
  ModemLines Inputs() const;
  bool Outputs(bool& dtr, bool& rts) const;
  void SetOutputs(bool dtr, bool rts);
  // Returns when a modem input may have changed: at once after a change the
  // driver reports, or after a short poll where it cannot wait for one; at
  // once, from now on, after StopModemWaits.
  void WaitForModemChange();
  // From another thread: ends a WaitForModemChange that is waiting, and
  // every later one, and returns once none waits.
  void StopModemWaits();

  struct State;  // the host's own

 private:
  explicit SerialDevice(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// ---------------------------------------------------------------------------
// A caller's socket that the BBS hands over (posix/socket.cpp).

// Whether the handle is an open, connected stream socket.
bool IsConnectedSocket(Handle handle);
// Readies a caller's socket for the door: each piece is sent at once rather
// than after the client's acknowledgement of the one before (no Nagle), and
// a byte the client marks urgent stays in its place in the stream. A telnet
// client's "synch" sends IAC DM with DM urgent; taken out of the stream it
// would leave IAC before the caller's next key, and that key would be lost.
// A socket without the options (a BBS's local socket) is left as it is.
void PrepareCallerSocket(Handle handle);
// Neither waits: kWouldBlock when there is nothing to read or no room;
// kOk with `got` 0 when the client has closed the connection.
int SocketReceive(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got);
int SocketSend(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& sent);
void CloseSocket(Handle& handle);

}  // namespace host
