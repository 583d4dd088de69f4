// Test support on the POSIX host: real programs in real pseudo-terminals,
// and a real terminal emulator (libvterm) standing for the caller's or the
// sysop's screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tests/support/support.h"

struct VTerm;
struct VTermScreen;

namespace test_support {

// ---------------------------------------------------------------------------
// A pseudo-terminal pair not tied to a process: the far end of a serial line.
struct PtyPair {
  PtyPair();  // raw mode on both sides
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;
  void Send(std::string_view bytes) const;      // into the slave side
  std::string ReadFor(int milliseconds) const;  // what the slave side wrote
  void CloseMaster();                           // the far end hangs up
  int master = -1;
  std::string slave_path;
};

// ---------------------------------------------------------------------------
// A real program running on the slave side of a pseudo-terminal of 80 x 25
// in its default (cooked) settings, as a BBS or a sysop's terminal starts it.
class PtySession {
 public:
  PtySession(const std::filesystem::path& program, const ProgramOptions& options);
  ~PtySession();  // hangs up and kills the program if it still runs
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  void Send(std::string_view bytes);
  // Reads what the program writes for up to `milliseconds` (less when it ends).
  std::string ReadFor(int milliseconds);
  // Reads until everything read since the last Take contains `text`.
  bool WaitFor(std::string_view text, int timeout_ms = 5000);
  // All output read so far that no Take has returned yet.
  std::string Take();
  const std::string& output() const { return pending_; }

  void Resize(int rows, int columns);  // as the sysop resizes the window
  void Close();                        // hang up: close the master side
  // The exit code (or 128 + signal); -1 when it did not end in time (then it is killed).
  int Wait(int timeout_ms = 5000);
  int pid() const { return pid_; }

 private:
  int master_ = -1;
  int pid_ = -1;
  int status_ = -1;
  std::string pending_;
};

// How often every thread of a process has given up the processor to wait,
// so far (the sum of voluntary_ctxt_switches in /proc).
long VoluntaryContextSwitches(int pid);

// ---------------------------------------------------------------------------
// A terminal emulator screen of 80 x 25 that test bytes are fed into.
// kCaller: the door's byte stream to a BBS caller: code page 437 bytes, form
// feed clears the screen. kUtf8: a host terminal program's output (UTF-8).
class CallerScreen {
 public:
  enum class Encoding { kCp437, kUtf8 };
  explicit CallerScreen(Encoding encoding = Encoding::kCp437, int rows = 25, int columns = 80);
  ~CallerScreen();
  CallerScreen(const CallerScreen&) = delete;
  CallerScreen& operator=(const CallerScreen&) = delete;

  void Feed(std::string_view bytes);

  // Row text (1-based), trailing blanks removed; characters as UTF-8.
  std::string Row(int row) const;
  std::string Text() const;  // all rows joined with '\n'
  bool Contains(std::string_view text) const;
  std::string CellText(int column, int row) const;
  // Colours as PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red,
  // 5 magenta, 6 brown, 7 light grey, 8-15 bright); the terminal's default
  // foreground reads as 7 and its default background as 0.
  int Fg(int column, int row) const;
  int Bg(int column, int row) const;
  bool Bold(int column, int row) const;
  bool Blink(int column, int row) const;
  int CursorColumn() const;  // 1-based
  int CursorRow() const;

 private:
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  Encoding encoding_;
  int rows_;
  int columns_;
};

// An ANSI colour number (0-7 as in ESC[3xm) as a PC colour number.
int AnsiToPcColor(int ansi);

}  // namespace test_support
