// The door application: start-up, the main menu, the questionnaire,
// compatibility matching, the registry, the user list, the view, help and
// information.
//
// The application is written once. It reaches the caller only through the
// terminal operations declared below, which each edition of the door
// provides: terminal/ for the serial edition (morvanti), console/ for the
// console edition (morvanti-nc). The program is linked with exactly one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"

// ---------------------------------------------------------------------------
// What the door offers.
namespace door {

// What differs between the two editions' runs of the application.
struct DoorEdition {
  std::string_view version;  // "Morvanti v1.07" or "Morvanti v1.07nc"
  int end_delay_ms = 0;      // the wait after the information screen at Q
};

// The serial edition's program: its command line (CHAIN.TXT, port, optional
// data directory), then RunDoor. Ends the program.
[[noreturn]] void DoorMain();
[[noreturn]] void ShowUsage();

// StartUp, the main loop until Q or the end of the call, the end screen and
// the exit with code 0. Both editions' programs end through it.
[[noreturn]] void RunDoor(const DoorEdition& edition);

}  // namespace door

// ---------------------------------------------------------------------------
// The chain file as both editions' terminal layers read it (lines 1 to 19 of
// CHAIN.TXT).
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
  std::string GfilesDir;   // at most 80
  std::string DataDir;     // at most 80
  std::string LogName;     // line 19: at most 160 (serial) or 255 (console)
  std::string LogPath;     // GfilesDir + LogName, cut to 80
};

// Reads lines 1 to 19 from an open chain file. Lines missing at the end read
// as empty texts and zero numbers; a number line holding other text ends the
// program with run-time error 106.
CallInfo ReadCallInfo(dos::TextFile& chain_file, std::size_t log_name_capacity);

}  // namespace door

// ---------------------------------------------------------------------------
// What the door needs from its edition: the terminal and start-up operations.
// Texts are byte strings (code page 437), cut to 160 characters where a
// text argument is.
namespace terminal_ops {

void SetColor(int foreground, int background);
void Print(std::string_view text);
void PrintLine(std::string_view text);
void NewLine();
void Pause();
void ClearScreen();
// One key, 0 when none came because the call has ended.
char GetKey();
// Edits one line of at most `max_length` characters into `text`. With the
// call ended, returns at once and leaves `text` as it was.
void InputLine(std::string& text, int max_length);
void InputLineUpper(std::string& text, int max_length);

// Start-up: read CHAIN.TXT (parameter 1) into CallInfo, open the line to the
// caller.
void ReadChainFile();
void TerminalOpen();
const door::CallInfo& GetCallInfo();

// The call is over (carrier lost, an inactivity limit, the caller's line
// closed): the door goes back to the BBS as after Q.
bool CallEnded();

// Serial edition only: a line on the sysop's local screen, for the messages
// written before the port is open.
void WriteLocalLine(std::string_view text);

}  // namespace terminal_ops
