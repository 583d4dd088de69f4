// The one start-up of every edition's program: the signals, the command
// line, the call read once, the sysop log, then the edition's line and the
// door.
#include <algorithm>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"

namespace door {
namespace {

constexpr std::size_t kSysopLogBufferSize = 1024;

std::string TwoDigits(int value) {
  return {static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
}

std::string TodayAsLastOn() {
  const dos::Date today = dos::GetDate();
  return TwoDigits(today.month) + "/" + TwoDigits(today.day) + "/" + TwoDigits(today.year % 100);
}

CallReading Refusal(DropFileKind kind, std::string refusal) {
  CallReading reading;
  reading.kind = kind;
  reading.refusal = std::move(refusal);
  return reading;
}

CallReading ReadChainTxtAt(std::string_view path, const Edition& edition) {
  dos::TextFile chain_file;
  // Only a regular file, as for the other drop files: a link to /dev/zero or
  // a FIFO would keep the door reading, or waiting, for ever.
  if (chain_file.TryOpenRead(path, dos::OpenRule::kRegularFile) != dos::kOk) {
    return Refusal(DropFileKind::kChainTxt, std::string(edition.chain_file_missing));
  }
  CallReading reading;
  reading.call = ReadChainTxt(chain_file, edition.log_name_capacity);
  chain_file.Close();
  return reading;
}

CallReading ReadDropFileAt(std::string_view path, DropFileKind kind, const Edition& edition) {
  const DropFileReading drop = ReadDropFile(path, kind);
  if (drop.problem != DropFileProblem::kNone) {
    CallReading reading = Refusal(kind, DropFileMessage(path, drop));
    reading.refused_line = drop.line;
    reading.refused_value = drop.value;
    return reading;
  }
  // DOOR.SYS names a COM port for a local call too, so only DOOR32.SYS's
  // line type is held against the edition.
  if (kind == DropFileKind::kDoor32Sys &&
      std::ranges::find(edition.lines, drop.call.Comm) == edition.lines.end()) {
    return Refusal(kind, std::string(edition.foreign_line_refused));
  }
  CallReading reading;
  reading.kind = kind;
  reading.call.info = drop.info;
  reading.call.line = drop.call;
  CallerData& caller = reading.call.caller;
  caller.CallerNumber = drop.info.Number;
  caller.CallerName = CleanName(drop.call.UserName);
  caller.SexKnown = false;
  // DOOR32.SYS gives no date, DOOR.SYS one that may not read: the user
  // file then keeps the day of this call, so that a sysop can tell who has
  // not been on for a while.
  caller.CallerLastOn = drop.info.LastOnDate.empty() ? TodayAsLastOn() : drop.info.LastOnDate;
  return reading;
}

// The sysop log is only held open, never written: the BBS expects a door to
// have it, and the append's Ctrl-Z rule is the one trace of that. An empty
// name is standard output on DOS, which there is no need to open.
void HoldSysopLog(dos::TextFile& log, const std::string& path) {
  if (path.empty()) return;
  int result = log.TryAppend(path, kSysopLogBufferSize);
  if (result == dos::kFileNotFound) result = log.TryCreate(path);
  if (result != dos::kOk) dos::RunError(result);
}

}  // namespace

CallReading ReadCall(std::string_view path, const Edition& edition) {
  const DropFileKind kind = DropFileKindOf(path);
  if (kind == DropFileKind::kChainTxt) return ReadChainTxtAt(path, edition);
  return ReadDropFileAt(path, kind, edition);
}

void Program::Refuse(const CallReading& reading) {
  TellSysop(reading.refusal);
}

void Start(Program& program) {
  // A BBS hangs up or stops the node with SIGHUP, SIGTERM or SIGINT: from
  // here on that ends the call, and the door ends as after Q.
  dos::CatchSignals(dos::SignalsNoted::kHangUps);
  const Edition& edition = program.BaseEdition();
  // The data directory becomes current before anything else, so that every
  // data file, the drop file too, is taken from there; a bad count is only
  // reported once the directory has been tried.
  const int with_directory = edition.leading_parameters + 1;
  if (dos::ParamCount() == with_directory) {
    const std::string directory = dos::ParamStr(with_directory);
    if (dos::ChangeDirectory(directory) != dos::kOk) {
      program.TellSysop("ERROR: Unable to change directories to:  " + directory);
      dos::Halt(0);
    }
  }
  if (dos::ParamCount() != edition.leading_parameters && dos::ParamCount() != with_directory) {
    for (const std::string_view line : edition.usage) program.TellSysop(line);
    dos::Halt(0);
  }
  const CallReading reading = ReadCall(dos::ParamStr(1), edition);
  if (reading.Refused()) {
    program.Refuse(reading);
    dos::Halt(0);
  }
  // Held for the whole run.
  dos::TextFile sysop_log;
  if (edition.holds_sysop_log) HoldSysopLog(sysop_log, reading.call.info.LogPath);
  program.RunCall(reading.call);
  dos::Halt(0);
}

}  // namespace door
