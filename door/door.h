// The door application: start-up, the main menu, the questionnaire,
// compatibility matching, the registry, the user list, the view, help and
// information.
//
// The application is written once. It reaches the caller only through its
// Terminal (door/terminal.h), which each edition's program makes over the
// caller's line (lines/) through the one start-up below: serial_edition/
// for morvanti, console_edition/ for morvanti-nc.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"
#include "userfile/userfile.h"

// ---------------------------------------------------------------------------
// What the door offers.
namespace door {

class Terminal;
struct Edition;
struct Call;
struct CallReading;

// The one start-up of every edition's program, in this order: the BBS's
// hang-up signals are caught, the data directory (the parameter after the
// edition's own) becomes current, the command line is checked, the drop
// file (parameter 1) is read once into a Call, the sysop log is held open
// where the edition keeps one, and the program picks and opens the caller's
// line from the Call, builds the terminal over it and runs the door
// (RunDoor). What stops the door before the caller's line is open is told
// to the sysop and ends the program with exit code 0.
class Program {
 public:
  virtual ~Program() = default;
  // The edition that reads the command line and the drop file.
  virtual const Edition& BaseEdition() const = 0;
  // One line for the sysop, or the BBS's log, before the caller's line is
  // open.
  virtual void TellSysop(std::string_view line) = 0;
  // A drop file that does not read, or names a line the edition does not
  // serve: the sysop is told `refusal`.
  virtual void Refuse(const CallReading& reading);
  // Picks the caller's line for the call and runs the door on it; returns
  // only for a line it refuses, once the sysop has been told.
  virtual void RunCall(const Call& call) = 0;
};
[[noreturn]] void Start(Program& program);

// StartUp, the main loop until Q or the end of the call, the end screen and
// the exit with code 0, all on `term`. Every edition's program ends through
// it.
[[noreturn]] void RunDoor(Terminal& term, const Call& call);

}  // namespace door

// ---------------------------------------------------------------------------
// The application's parts, for the editions and for tests and benchmarks.
namespace door {

// The door's state for the whole run: one caller, one record buffer of each
// kind. Every part that changes CurrentUser writes it to its record at once.
struct DoorState {
  datafiles::UserRecord CurrentUser;
  // Never stored, so it is as wide as a user file can grow.
  std::int64_t CurrentUserIndex = 0;
  datafiles::UserRecord OtherUser;
  bool QuitRequested = false;
  char MenuKey = 0;
  // Held from start-up to the end of the run: it tells the sysop's tools
  // that this door runs and which record it writes.
  userfile::DoorPresence Presence;
  // The caller's terminal, for the whole run (RunDoor sets it).
  Terminal* terminal = nullptr;
};
DoorState& State();
// The terminal of the run.
Terminal& Term();

// A name as the door stores it and shows it to other callers: a control
// character (0-31, 127), which the caller's terminal would act on, becomes
// '?'; every other byte stays, code page 437 letters (128-255) too. Names
// from CHAIN.TXT are cleaned before they are stored; names from the user
// file, which an older or a foreign program may have written, before they
// are shown.
std::string CleanName(std::string_view name);

// Whether two stored names are the same user's. Hosts write one alias in
// different cases (CHAIN.TXT in upper case, DOOR32.SYS as the user spelled
// it), and the view upper-cases what is typed, so names are the same when
// they differ only in the case of the letters a-z. Bytes 128-255 are
// compared as they are: the hosts do not agree on a code page for them.
bool SameName(std::string_view a, std::string_view b);

// The caller as the user file keeps them: from CHAIN.TXT line 2 cut to 30,
// line 6 exactly "M" for male and line 8 cut to 160; from DOOR32.SYS or
// DOOR.SYS the alias as the door stores it, the sex unknown and the date of
// the last call (the day of this call when the file has none).
struct CallerData {
  std::int16_t CallerNumber = 0;
  std::string CallerName;  // at most 30 characters, cleaned
  bool CallerIsMale = false;
  // A drop file has no sex: a caller new to the user file is asked.
  bool SexKnown = true;
  std::string CallerLastOn;  // at most 160
};

// Start-up and the main menu.
void StartUp(const CallerData& caller);
// Finds the caller's record (the last one carrying the name) or appends a new
// one, and writes it with the new LastOn. Enters the door's Presence first.
// False, with nothing written, for a caller not on file whose sex is not
// known: the caller is to be asked first.
bool FindOrCreateCaller(const CallerData& caller);
void ShowMainMenu();
void MenuCommand();
void ShowMustAnswer();

// The four ways the door opens its record files. The user file, for reading
// and writing, is created when missing; it is the door's own, so a link or
// anything but a regular file under its name ends the program with run-time
// error 5 (access denied) and is left untouched. The question files are
// only read, so a question set the door may not write works all the same; a
// missing one shows its message and ends the program with exit code 0.
void OpenUserFile(dos::RecordFile& file);

// The user file opened and locked for a userfile::Scan (the locks: see
// userfile.h). Closing the file gives the lock back.
void OpenUserFileForScan(dos::RecordFile& file);
// Saves one change to the caller's record. The same caller may be in the
// door on another node too (or a second alias with the same first 30
// characters), so `change` is made to the record as the user file holds it
// now, under the record's lock, and CurrentUser becomes what was written:
// whatever the other node saved to the fields this change leaves alone is
// kept.
void SaveCurrentUser(const std::function<void(datafiles::UserRecord&)>& change);
void OpenChoiceFile(dos::RecordFile& file);
void OpenShortFile(dos::RecordFile& file);
void OpenPromptFile(dos::RecordFile& file);

// The door's waits. An ended call ends every one of them at once.
// Pause, unless the call has ended.
void PauseUnlessEnded();
// The next key found in `accepted` (letters a-z taken as A-Z first when
// `upper_case`); any other key is ignored without output. 0 once the call
// has ended.
char WaitForKey(std::string_view accepted, bool upper_case);

// The questionnaire: 60 multiple-choice, 20 yes/no and 20 rating answers,
// written to the user file only when all 100 are given.
void AnswerQuestions();

// Compatibility matching: every other answered user scored against the
// caller, in a female and a male list, highest first.
void FindMatches();
// The percentage of two answer strings: 4 points for each equal character at
// positions 1 to 80, 4 - |a - b| for the digits at 81 to 100, the sum
// divided by 4. A position that either string does not reach scores nothing.
std::int16_t CompatibilityPercent(std::string_view caller, std::string_view other);

// Profiles and listings.
void EditRegistry();
void ListUsers();
void ViewUser();
void ShowUserInfo(dos::RecordFile& prompt_file);
void ShowChoiceAnswers(dos::RecordFile& choice_file, int first, int last);
void ShowYesNoAnswers(dos::RecordFile& short_file);
void ShowRatingAnswers(dos::RecordFile& short_file);
void ShowInformation();
void ShowHelp();

}  // namespace door

// ---------------------------------------------------------------------------
// The call as the BBS describes it: CHAIN.TXT, or a DOOR32.SYS or DOOR.SYS.
namespace door {

struct CallInfo {
  std::int16_t Number = 0;
  std::string Alias;     // at most 25 characters
  std::string RealName;  // at most 14
  std::string CallSign;  // at most 8
  std::uint8_t Age = 0;
  char Sex = 0;  // first character of line 6, 0 when the line is empty
  double Gold = 0;
  std::string LastOnDate;  // at most 10
  std::uint8_t ScreenWidth = 0;
  std::uint8_t ScreenLines = 0;
  std::uint8_t SecurityLevel = 0;
  bool IsCoSysop = false;
  bool IsSysop = false;
  bool Ansi = false;
  bool IsRemote = false;
  double SecondsLeft = 0;
  std::string GfilesDir;  // at most 80
  std::string DataDir;    // at most 80
  std::string LogName;    // line 19: at most 160 (serial) or 255 (console)
  std::string LogPath;    // GfilesDir, a '/' unless it ends in one, LogName; cut to 80
};

// ---------------------------------------------------------------------------
// The drop files of today's BBSes. DOOR32.SYS and DOOR.SYS give the door the
// caller's alias and number, ANSI or not, the time left, the node and the
// caller's line; CHAIN.TXT stays what ReadChainTxt reads.
enum class DropFileKind : std::uint8_t { kChainTxt, kDoor32Sys, kDoorSys };

// By the file's name alone, in any case ("door32.sys", "DOOR.SYS"), with or
// without a directory in front; every other name is a CHAIN.TXT.
DropFileKind DropFileKindOf(std::string_view path);

// How the BBS holds the call (DOOR32.SYS line 1; DOOR.SYS: COM0 is local).
enum class CommType : std::uint8_t { kLocal = 0, kSerial = 1, kTelnet = 2 };

// What a drop file gives beyond the CallInfo fields it shares with CHAIN.TXT
// (Number, Alias cut to 25, RealName cut to 14, SecurityLevel, Ansi,
// SecondsLeft, LastOnDate; Sex stays 0, since neither format has one).
struct DropFileCall {
  DropFileKind kind = DropFileKind::kChainTxt;
  std::string UserName;  // the alias as the door stores it: at most 30
  CommType Comm = CommType::kLocal;
  // The inherited socket descriptor (kTelnet) or the COM port number
  // (kSerial). Below 0 with kTelnet: the BBS hands over no socket and
  // carries the call on standard input and output (ENiGMA½ writes -1).
  std::int64_t CommHandle = 0;
  std::int64_t Baud = 0;  // 0 when the file gives none that reads
  int Node = 0;
};

// Why a drop file was refused; kNone for a file that reads.
enum class DropFileProblem : std::uint8_t {
  kNone,
  kCannotOpen,  // missing, unreadable, or no regular file (a device, a pipe)
  kTooShort,    // ends before a line the door needs
  kBadNumber,   // a number line holds other text, or a number out of range
  kBadValue,    // a value outside its set (comm type, COM port)
  kTooLarge,    // larger than any real drop file: no drop file at all
  kNoName,      // the alias and the real name are both empty
};

struct DropFileReading {
  CallInfo info;
  DropFileCall call;
  DropFileProblem problem = DropFileProblem::kNone;
  int line = 0;            // the line at fault, from 1; 0 for kNone and kCannotOpen
  std::string_view field;  // what that line holds, e.g. "the comm handle"
  std::string value;       // that line's text, blanks around it removed
};

// Reads a DOOR32.SYS or DOOR.SYS (kind from DropFileKindOf) from `path`. A
// bad file is reported, never read in part; only a disk that fails the read
// ends the program with the run-time error, as for any text file.
DropFileReading ReadDropFile(std::string_view path, DropFileKind kind);
// The same over a file's lines, without their line ends.
DropFileReading ParseDropFile(DropFileKind kind, std::span<const std::string> lines);
// One line for the caller or the sysop, naming the file, the line and the
// fault: "door32.sys line 2: the comm handle is not a number the door can
// use."
std::string DropFileMessage(std::string_view path, const DropFileReading& reading);

// The call, read once at start-up: what the terminal and the screens use,
// what a drop file says of the line (kind kChainTxt for CHAIN.TXT), and the
// caller as the user file keeps them.
struct Call {
  CallInfo info;
  DropFileCall line;
  CallerData caller;
};

// Reads lines 1 to 19 from an open chain file. Lines missing at the end read
// as empty texts and zero numbers; a number line holding other text ends the
// program with run-time error 106.
Call ReadChainTxt(dos::TextFile& chain_file, std::size_t log_name_capacity);

// The drop file at `path` as `edition` reads it (its log name capacity, its
// lines), or what the sysop is told instead.
struct CallReading {
  Call call;
  std::string refusal;  // empty when the call reads
  // For a drop file that does not read: the line at fault (0 for none) and
  // its text.
  DropFileKind kind = DropFileKind::kChainTxt;
  int refused_line = 0;
  std::string refused_value;
  bool Refused() const { return !refusal.empty(); }
};
CallReading ReadCall(std::string_view path, const Edition& edition);

}  // namespace door
