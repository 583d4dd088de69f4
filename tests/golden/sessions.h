// Whole sessions of both editions of the door, replayed from scripted keys
// over a small data set of their own, and what they leave behind as bytes:
// - the serial edition: the bytes sent to the caller, the local screen (rows
//   1 to 25, characters and attributes) at every wait for a key, and the
//   user file at the end;
// - the console edition (the real program): its standard output and the
//   user file at the end.
// The transcripts kept under tests/golden/transcripts are what the door
// showed when they were written; every later build must show the same.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace golden {

// One thing that happens while the door waits for a key.
struct Step {
  enum class Kind { kCallerKey, kLocalKey, kClock, kHangUp };
  Kind kind = Kind::kCallerKey;
  char key = 0;
  double seconds = 0;
};

struct Session {
  std::string name;
  bool known_caller = false;  // ALICE, who is in the user file, or a new caller
  bool ansi = true;           // line 14 of the chain file
  bool carrier = true;        // a remote call (else the sysop's local one)
  bool console_too = true;    // also replayed through the console edition
  std::vector<Step> steps;
};

std::vector<Session> Sessions();

// What a session leaves, file by file: name (e.g. "tour.serial.caller") and
// bytes.
struct Transcript {
  std::string name;
  std::string bytes;
};
std::vector<Transcript> RunSerial(const Session& session);
std::vector<Transcript> RunConsole(const Session& session);

std::filesystem::path TranscriptDir();

}  // namespace golden
