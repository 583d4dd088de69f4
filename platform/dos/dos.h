// DOS services on this host: what the programs above platform/ would ask of
// DOS and of the language run-time on the PC. Nothing above platform/ calls
// the host system; it calls these.
//
// Offers: program parameters and the program's end (exit procedures, Halt,
// the run-time error report); record files and text files; the current
// directory; the time of day, Delay and ReleaseTimeSlice; region locks;
// standard input and output as the line to a remote caller. The hooks that
// tests use (a clock of their own, the program's end, injected file faults)
// are in test_seams.h, which no program includes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos/error_codes.h"
#include "platform/dos/source_location.h"
#include "platform/host/types.h"

namespace dos {

// What an open takes under a name. kAnyFile: whatever the name leads to, as
// on DOS (the chain file and the sysop log the BBS names, the editor's
// files). kOwnFile, for the files a program keeps for itself in its data
// directory: only a regular file under that name in the directory itself.
// A symbolic link (to anything, or to nothing), a directory, a device or a
// pipe under the name is refused with kAccessDenied and left as it is, and
// nothing is ever read, written or created at a link's target: a file made
// because it was missing is made under the name itself. kRegularFile, for a
// file another program leaves for this one to read (a drop file): links are
// followed, but what they lead to must be a regular file; a device, pipe or
// socket there is refused with kAccessDenied, and the open never waits on it.
enum class OpenRule { kAnyFile, kOwnFile, kRegularFile };

// ---------------------------------------------------------------------------
// The program: parameters, exit procedures and the ways it ends.

// Runs `body` as the program with these parameters, then ends it as a normal
// end (exit code 0). Every end, normal, Halt or RunError, runs the exit
// procedures and flushes standard output. An exception escaping `body` (or
// an exit procedure) becomes run-time error 217, std::bad_alloc 203, reported
// at the place RunProgram was called from.
//
// Test seam: in a program linked with platform_dos_test_faults (the tests,
// and the copies of the programs under test-faults/ that they run; never an
// installed program), RunProgram first injects the faults listed in the
// environment variable MORVANTI_TEST_FAULTS, so that a test can make a real
// process meet a failing disk. Entries are separated by commas; each is
//   operation:FILE:error[:skip=N][:times=N][:partial=N]
// with operation one of open, create, read, write, close, erase; FILE a file
// name without directory, or * for any file; the fields as in Fault below.
// Example: "write:MORVANTI.USR:101:skip=2:partial=100" lets two writes to the
// user file pass and then writes 100 bytes of the third and fails it with
// 101. A malformed entry is reported on standard error and ignored.
// MORVANTI_TEST_CLOCK_RATE=N makes such a copy's clock run N times as fast
// (the 300-second and 60-second limits then pass in a few seconds); the
// sleeps until a deadline shorten with it.
using ProgramBody = void (*)();
[[noreturn]] void RunProgram(int argc, char** argv, ProgramBody body,
                             std::source_location where = std::source_location::current());

// ParamStr(0) is the program name; ParamStr(n) beyond ParamCount() is empty.
int ParamCount();
std::string ParamStr(int n);

// The exit-procedure chain, as the PC run-time keeps it: at the end of the
// program the current procedure is taken out of the chain and called, again
// and again until none is left. A procedure that installs itself keeps the
// one it found and puts it back when it runs, so the last one installed runs
// first and every one runs once.
using ExitProcedure = void (*)();
ExitProcedure GetExitProc();
void SetExitProc(ExitProcedure procedure);

// The code the program is ending with (valid while exit procedures run).
int ExitCode();

// Ends the program with this exit code, through the exit procedures.
[[noreturn]] void Halt(int exit_code);

// Ends the program with the report "Runtime error <n> at <location>." on the
// console (standard error), after the exit procedures, with <n> as exit code.
// The location is the caller's file, relative to the source tree, and line:
// "Runtime error 106 at door/startup.cpp:42.". An exit procedure may end the
// program again; the last end decides the code and the report (a Halt
// leaves none).
[[noreturn]] void RunError(int error_number,
                           std::source_location where = std::source_location::current());

// ---------------------------------------------------------------------------
// Record files: fixed-size records, numbered from 0, read and written whole.
// Reads are served from a buffer, so a scan of many records does not cost a
// system call per record; every write goes to the file at once.
//
// The Try forms give a DOS error number (kOk on success). The other forms end
// the program with a run-time error at the caller's location when they fail.
class RecordFile {
 public:
  RecordFile() = default;
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;
  ~RecordFile();

  // Opens an existing file for reading and writing.
  int TryOpen(std::string_view name, std::size_t record_size, OpenRule rule = OpenRule::kAnyFile);
  void Open(std::string_view name, std::size_t record_size,
            std::source_location where = std::source_location::current());
  // Opens an existing file for reading only: a file the program may read
  // but not write opens all the same. Writing to it is an error.
  int TryOpenRead(std::string_view name, std::size_t record_size,
                  OpenRule rule = OpenRule::kAnyFile);
  // Creates the file, or truncates an existing one, for reading and writing.
  int TryCreate(std::string_view name, std::size_t record_size);
  void Create(std::string_view name, std::size_t record_size,
              std::source_location where = std::source_location::current());
  // Opens the file, creating it empty when it does not exist; an existing
  // file is never truncated, so a file that another program created a
  // moment ago keeps what it wrote. Fails as a create does.
  int TryOpenOrCreate(std::string_view name, std::size_t record_size,
                      OpenRule rule = OpenRule::kAnyFile);
  // Create for a work file that one program at a time may use: waits for an
  // exclusive lock on the whole file before truncating it, and holds the
  // lock until the file is closed. When the last holder erased the file
  // while this one waited, the erased file is left alone and a new one is
  // made under the name. The file is always one of the program's own
  // (OpenRule::kOwnFile).
  int TryCreateLocked(std::string_view name, std::size_t record_size);
  void CreateLocked(std::string_view name, std::size_t record_size,
                    std::source_location where = std::source_location::current());

  bool IsOpen() const { return handle_.IsOpen(); }
  std::size_t RecordSize() const { return record_size_; }

  // The number of whole records; a partial tail is not a record.
  std::int64_t Size(std::source_location where = std::source_location::current());
  void Seek(std::int64_t record, std::source_location where = std::source_location::current());
  std::int64_t Position() const { return position_; }
  bool Eof(std::source_location where = std::source_location::current());

  // The read-ahead buffer holds as many whole records as fit in this many
  // bytes, at least one: enough that a scan of the user file costs a host
  // read per two hundred records, little enough to stay in the processor's
  // cache while the records are looked at.
  static constexpr std::size_t kReadAheadBytes = 256 * 1024;

  // One whole record at the current position, which then advances by one.
  // `record` must be RecordSize() bytes. Reading beyond the last whole record
  // is a disk read error (100).
  void Read(std::span<std::uint8_t> record,
            std::source_location where = std::source_location::current());
  // A run of whole records from the current position, in place in the
  // read-ahead buffer: at least one, at most `max_records`, as many as the
  // buffer holds from there; the position advances past them. A scan reads
  // its records where they lie instead of copying each one out. The bytes
  // stay valid until the next operation on the file. Past the last whole
  // record, or with `max_records` below 1, it is a disk read error (100).
  // For injected faults a run is one read.
  std::span<const std::uint8_t> ReadRun(
      std::int64_t max_records, std::source_location where = std::source_location::current());
  // Write also takes several whole records at once (a multiple of
  // RecordSize() bytes), in one host write: a file written in one go does
  // not cost a system call per record. A write that fails half-way (a full
  // disk) cuts the file back to whole records, so that no later append
  // lands behind a partial one.
  void Write(std::span<const std::uint8_t> record,
             std::source_location where = std::source_location::current());
  int TryWrite(std::span<const std::uint8_t> record);

  // Advisory locks on a run of records (DOS function 5Ch on a shared
  // network drive). Lock waits until the region is free, and forgets the
  // records read ahead, which the last holder may have changed. `count` 0
  // means "to the end of the file and beyond". The locks are the host's
  // record locks: they belong to the process, and closing any handle of the
  // file in this process gives them all back.
  enum class LockKind { kShared, kExclusive };
  void Lock(std::int64_t first_record, std::int64_t count, LockKind kind,
            std::source_location where = std::source_location::current());
  // Lock without waiting: false, and nothing locked, while another program
  // holds a lock in the way.
  bool TryLock(std::int64_t first_record, std::int64_t count, LockKind kind,
               std::source_location where = std::source_location::current());
  void Unlock(std::int64_t first_record, std::int64_t count,
              std::source_location where = std::source_location::current());

  void Close(std::source_location where = std::source_location::current());

  // Whether the name the file was opened under still names this file:
  // another program may have erased it, or put another file (or a link, even
  // one to this file) in its place.
  bool StillNamed() const;

  static int TryErase(std::string_view name);
  static void Erase(std::string_view name,
                    std::source_location where = std::source_location::current());

 private:
  int OpenWith(std::string_view name, std::size_t record_size, bool create, OpenRule rule,
               bool truncate = false, bool read_only = false);
  int SetLock(bool unlock, LockKind kind, std::int64_t first_record, std::int64_t count, bool wait);
  void CutToWholeRecords();
  void FillReadBuffer(std::source_location where);
  void DropReadBuffer();

  host::Handle handle_;
  std::string name_;
  std::size_t record_size_ = 0;
  std::int64_t position_ = 0;  // in records
  // Read-ahead buffer: whole records from buffer_first_ on.
  std::vector<std::uint8_t> buffer_;
  std::int64_t buffer_first_ = 0;
  std::int64_t buffer_records_ = 0;
};

// ---------------------------------------------------------------------------
// A file kept open for its locks alone, by a program that holds them for as
// long as it runs. A record file's locks belong to the process, and closing
// any handle of that file gives them all back; these belong to this handle,
// so the program may open and close its other files as it likes. Regions are
// in bytes, one byte standing for one thing held; locks held through other
// handles, in this process or another, are in the way as another program's
// are.
class LockFile {
 public:
  LockFile() = default;
  LockFile(const LockFile&) = delete;
  LockFile& operator=(const LockFile&) = delete;
  ~LockFile();

  // Opens the file, one of the program's own (OpenRule::kOwnFile), creating
  // it empty when missing; its contents are never read or written. A file
  // this program may only read is opened for reading: shared locks need no
  // more.
  int TryOpen(std::string_view name);
  bool IsOpen() const { return handle_.IsOpen(); }

  using LockKind = RecordFile::LockKind;
  // Waits until the region is free for the lock (count 0: to the end of the
  // file and beyond). Gives a DOS error number.
  int Lock(std::int64_t first, std::int64_t count, LockKind kind);
  // Without waiting: kLockViolation, and nothing locked, while a lock is in
  // the way; kAccessDenied for an exclusive lock on a file opened for
  // reading only.
  int TryLock(std::int64_t first, std::int64_t count, LockKind kind);
  // Whether a lock held through another handle is in the way of a lock of
  // this kind on the region; nothing is locked. In the way of a shared lock
  // is only an exclusive one.
  bool IsHeld(std::int64_t first, std::int64_t count, LockKind kind = LockKind::kExclusive) const;

  void Close();  // gives every lock back

 private:
  host::Handle handle_;
};

// ---------------------------------------------------------------------------
// A directory held by the programs at work in it, through a lock on the
// directory itself: whatever is removed from the directory or put
// in its place, the lock stays with the directory as long as its holder
// runs. One handle, one lock; closing it gives the lock back.
class DirectoryLock {
 public:
  DirectoryLock() = default;
  DirectoryLock(const DirectoryLock&) = delete;
  DirectoryLock& operator=(const DirectoryLock&) = delete;
  ~DirectoryLock();

  int TryOpen(std::string_view directory);
  bool IsOpen() const { return handle_.IsOpen(); }
  using LockKind = RecordFile::LockKind;
  // Waits until the lock can be had. A file system that cannot lock a
  // directory (NFS emulates these locks by record locks, which need a file
  // open for writing) gives kInvalidHandle.
  int Lock(LockKind kind);
  // Without waiting: kLockViolation while a lock is in the way.
  int TryLock(LockKind kind);
  void Close();

 private:
  host::Handle handle_;
};

// ---------------------------------------------------------------------------
// Byte streams: a file, device or pipe read to its end or written in order,
// for what is not records (a text read whole, a report written out), and
// the program's standard input and output as such a stream. Every operation
// gives a DOS error number. An open, read or write that waits on a pipe or
// a FIFO gives up once a signal is noted (see CatchSignals), with an error.
class ByteStream {
 public:
  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
  ~ByteStream();

  // Whatever the name leads to, for reading only.
  int TryOpenRead(std::string_view name);
  // Whatever the name leads to, written from its start and never truncated
  // or created: a device or a pipe written straight into.
  int TryOpenWrite(std::string_view name);
  void UseStandardInput();
  void UseStandardOutput();
  // A new file beside `name`, in the same directory, under a name of its
  // own (Name()): created exclusively, so that nothing standing at that name
  // is followed, reused or truncated. It takes the permissions of the file
  // at `name`, when there is one. Injected faults hit it as `name`.
  int TryCreateBeside(std::string_view name);

  const std::string& Name() const { return name_; }
  bool IsOpen() const { return handle_.IsOpen(); }

  // Up to bytes.size() bytes; `got` 0 at the end of the stream.
  int Read(std::span<std::uint8_t> bytes, std::size_t& got);
  // Everything up to the end, whatever size the file says it has (a pipe
  // says 0), appended to `bytes`.
  int ReadAll(std::vector<std::uint8_t>& bytes);
  int Write(std::span<const std::uint8_t> bytes);
  // Puts what was written on the disk (DOS function 68h) before it returns;
  // a pipe or a terminal has nothing to commit.
  int Commit();
  int Close();

 private:
  int OpenWith(std::string_view name, bool write);
  host::Handle handle_;
  bool owned_ = false;  // standard input and output stay open
  std::string name_;
  std::string fault_name_;
};

// ---------------------------------------------------------------------------
// Text files. Lines end at LF, CR LF or a lone CR; a Ctrl-Z (26) ends the
// text, as on DOS. Bytes pass through unchanged (code page 437 text).
class TextFile {
 public:
  TextFile() = default;
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  ~TextFile();

  int TryOpenRead(std::string_view name, OpenRule rule = OpenRule::kAnyFile);
  void OpenRead(std::string_view name,
                std::source_location where = std::source_location::current());
  int TryCreate(std::string_view name, OpenRule rule = OpenRule::kAnyFile);
  void Create(std::string_view name, OpenRule rule = OpenRule::kAnyFile,
              std::source_location where = std::source_location::current());
  // Opens for appending with an output buffer of `buffer_size` bytes. A
  // Ctrl-Z found within the last 128 bytes of the file is removed together
  // with everything after it. A missing file is not created (kFileNotFound).
  int TryAppend(std::string_view name, std::size_t buffer_size);

  bool IsOpen() const { return handle_.IsOpen(); }
  bool Eof(std::source_location where = std::source_location::current());
  // The open file's size in bytes as it is now; -1 when the host cannot tell.
  std::int64_t SizeInBytes() const;

  // Reads the rest of the current line, keeping at most `max_length`
  // characters and skipping the others, and moves to the next line.
  std::string ReadLine(std::size_t max_length,
                       std::source_location where = std::source_location::current());
  // Reads the current line as a decimal integer (blanks around it allowed;
  // an empty line or the end of the file reads as 0) and moves to the next
  // line. Other text is run-time error 106.
  std::int64_t ReadInteger(std::source_location where = std::source_location::current());
  // The same for a real number such as "   3540.00" or "-1.5e3".
  double ReadReal(std::source_location where = std::source_location::current());

  void Write(std::string_view text, std::source_location where = std::source_location::current());
  void WriteLine(std::string_view text,
                 std::source_location where = std::source_location::current());  // ends with CR LF
  void Flush(std::source_location where = std::source_location::current());
  void Close(std::source_location where = std::source_location::current());

 private:
  int OpenWith(std::string_view name, bool write, bool truncate, bool append, OpenRule rule);
  bool FillBuffer(std::source_location where);
  int PeekByte(std::source_location where);  // -1 at the end of the text
  void CheckInput(std::source_location where) const;
  void CheckOutput(std::source_location where) const;
  void WriteOut(const char* bytes, std::size_t count, std::source_location where);

  host::Handle handle_;
  std::string name_;
  bool writing_ = false;
  std::vector<char> buffer_;
  std::size_t buffer_pos_ = 0;
  std::size_t buffer_end_ = 0;
  bool at_end_ = false;
  std::size_t out_capacity_ = 0;  // 0: every Write goes to the file at once
};

// ---------------------------------------------------------------------------
// Directories. Gives a DOS error number (kPathNotFound when it fails).
int ChangeDirectory(std::string_view path);
bool FileExists(std::string_view name);
// Renames a file (DOS function 56h), giving a DOS error number. Unlike DOS
// it replaces an existing `to`, in one step: a tool writes a file beside its
// place and renames it there, so that the old file stays whole until then.
// The directory is committed to the disk before it returns, so that after a
// power cut the name holds the old file or the new one (a tool commits the
// new file before it renames it).
int RenameFile(std::string_view from, std::string_view to);

// What stands at a name: the name itself (a link is kLink), or with
// `follow` what it leads to (a link to nothing is kMissing).
using FileKind = host::FileKind;
FileKind KindOf(std::string_view name, bool follow = false);
// The file a name leads to through every link, as a name without links;
// "" when it leads to nothing.
std::string FinalName(std::string_view name);
// Whether both names lead to one existing file.
bool SameFile(std::string_view a, std::string_view b);
// Bytes free for this program on the disk that holds `name` (DOS function
// 36h); -1 when the host cannot tell.
std::int64_t DiskFree(std::string_view name);

// ---------------------------------------------------------------------------
// Time. The time of day as DOS function 2Ch gives it: the host's local time
// read once at program start, advanced by the host's monotonic clock, so it
// never jumps while the program runs (a daylight saving change or a step of
// the wall clock shows only in the next run). It wraps at midnight.
struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
};
TimeOfDay GetTime();

// The date as DOS function 2Ah gives it: the host's local date when the
// program started, moved on as the clock passes midnight.
struct Date {
  int year = 1980;
  int month = 1;
  int day = 1;
};
Date GetDate();

// Waits this many milliseconds (real time, whatever the test clock says).
void Delay(int milliseconds);

// Gives up the processor until something happens that a waiting loop polls
// for (a hardware interrupt, a key on the local keyboard, input on a watched
// handle) or a short while has passed, as a program releases its time slice
// under a multitasker. Polling loops call it once per pass.
void ReleaseTimeSlice();
// The same for a loop that everything it waits for wakes (an interrupt, a
// change of a modem line, a key, a watched handle, a signal, the test
// clock): it sleeps until one of them comes or `milliseconds` have passed,
// the loop's next deadline, and costs nothing in between.
void SleepUntilWoken(int milliseconds);

// The same for a loop that waits to write to a host handle: it also wakes
// when `handle` has room (or has failed), and then gives true.
bool SleepUntilRoom(host::Handle handle, int milliseconds);

// For the other platform layers: wake a ReleaseTimeSlice now, or whenever
// `handle` becomes readable.
void WakeIdle();
void WatchForIdleWake(host::Handle handle);
void StopWatchingForIdleWake(host::Handle handle);

// ---------------------------------------------------------------------------
// Signals. A BBS hangs up on its caller or stops a node with SIGHUP, SIGTERM
// or SIGINT; a sysop may send any other. CatchSignals (idempotent, from any
// layer that needs it) catches every signal whose default action ends the
// program:
// - the hang-up signals SIGHUP, SIGTERM and SIGINT, and with kEvery all the
//   others too, are noted: StopSignal gives the first one from then on, and
//   it wakes ReleaseTimeSlice and makes StopSignalHandle readable. The
//   program acts on it where it is in a known state.
// - any other (SIGQUIT, SIGUSR1, SIGALRM, ... unless kEvery; SIGABRT always),
//   and a second one before the program has acted on the first, ends the
//   program at once as the signal does, after the restore procedures.
enum class SignalsNoted { kHangUps, kEvery };
void CatchSignals(SignalsNoted noted = SignalsNoted::kHangUps);
bool IsHangUpSignal(int signal_number);
int StopSignal();                 // the noted signal, 0 for none
void ForgetStopSignal();          // the program has taken it and goes on
host::Handle StopSignalHandle();  // readable while a signal is noted
// Gives a host device its settings back on the way out through a signal:
// async-signal-safe calls only. Up to four; one given twice counts once.
using SignalRestore = void (*)();
void RestoreOnSignal(SignalRestore restore);

// ---------------------------------------------------------------------------
// Standard input and output as a program's line to a remote caller, the way a
// BBS runs a standard-I/O door: console input without echo (function 08h)
// and buffered standard output.
//
// OpenStandardLine sets the line up for the rest of the run: a terminal on
// standard input goes into raw mode (eight bits, no echo, no line editing,
// no signal keys, no flow control, no translation) and gets its settings back
// at every end of the program, also through a signal; a broken pipe is a
// failed write, not a signal. Output is kept in a buffer and written in
// whole buffers: when it fills, before every wait for input, and at the end.
//
// The line closes for good when the caller has gone: the end of standard
// input, a failed read or write, a hang-up signal (SIGHUP, SIGTERM, SIGINT).
// From then on nothing is
// read or written and ReadStandardInput gives false at once.
void OpenStandardLine();
// Waits without limit for one byte of standard input.
bool ReadStandardInput(char& byte);
// A byte (or the end of input) can be read without waiting (function 0Bh).
bool StandardInputWaiting();
void WriteStandardOutput(std::string_view bytes);
// One line on standard error, for the BBS's log: what a program has to say
// where no caller and no sysop's screen would see it.
void WriteStandardErrorLine(std::string_view line);
void FlushStandardOutput();
bool StandardLineClosed();

}  // namespace dos
