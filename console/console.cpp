// morvanti-nc's program: the command line, then the door over standard
// input and output.
#include "console/console.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"

namespace console {

void StdioLine::Send(std::string_view bytes) {
  dos::WriteStandardOutput(bytes);
}

bool StdioLine::ByteWaiting() {
  // Whoever looks for a key has shown the caller everything first.
  dos::FlushStandardOutput();
  return dos::StandardInputWaiting();
}

bool StdioLine::Receive(char& byte) {
  return dos::ReadStandardInput(byte);
}

bool StdioLine::LineUp() {
  return !dos::StandardLineClosed();
}

void StdioLine::Flush() {
  dos::FlushStandardOutput();
}

namespace {
// The one line whose output the exit procedure sends.
TelnetLine* line_to_flush = nullptr;
}  // namespace

TelnetLine::TelnetLine(int socket) : socket_(socket) {}

TelnetLine::~TelnetLine() {
  if (line_to_flush == this) line_to_flush = nullptr;
}

door::CallerLine::Opened TelnetLine::Open() {
  // The BBS's hang-up and stop signals end the call, not the program.
  dos::CatchSignals(dos::SignalsNoted::kHangUps);
  // Waits for a key sleep until the caller types or hangs up.
  dos::WatchForIdleWake(socket_.fd());
  if (!exit_installed_) {
    line_to_flush = this;
    previous_exit_ = dos::GetExitProc();
    dos::SetExitProc(FlushOnExit);
    exit_installed_ = true;
  }
  return Opened::kCaller;
}

void TelnetLine::FlushOnExit() {
  TelnetLine* line = line_to_flush;
  if (line == nullptr) return;
  line_to_flush = nullptr;
  line->socket_.Flush();
  dos::SetExitProc(line->previous_exit_);
}

void TelnetLine::Send(std::string_view bytes) {
  socket_.Send(bytes);
}

bool TelnetLine::ByteWaiting() {
  return socket_.ByteWaiting();
}

bool TelnetLine::Receive(char& byte) {
  for (;;) {
    if (socket_.ByteWaiting()) {
      byte = static_cast<char>(socket_.Receive());
      return true;
    }
    if (!LineUp()) return false;
    dos::ReleaseTimeSlice();
  }
}

bool TelnetLine::LineUp() {
  return socket_.LineUp() && !dos::IsHangUpSignal(dos::StopSignal());
}

void TelnetLine::CallEndsIn(double seconds) {
  socket_.EndWaitsAfter(seconds);
}

door::Edition SocketEdition(bool ansi) {
  door::Edition edition = door::kConsoleEdition;
  edition.key_wait_limit_seconds = door::kSerialEdition.key_wait_limit_seconds;
  edition.line_limit_ends_wait = true;
  edition.waits_after_call_end = false;
  // A caller without ANSI gets no escape sequence: no colour, a form feed
  // for a clear screen.
  if (!ansi) {
    edition.ansi_from_chain_file = true;
    edition.clear_screen = "\f";
  }
  return edition;
}

namespace {

[[noreturn]] void ShowConsoleUsage(door::Terminal& term) {
  static constexpr std::array<std::string_view, 7> kUsage = {
      "ERROR:  Missing parameter(s)",
      "",
      "Usage:  morvanti %1 c:\\wwiv\\morvi",
      "",
      "where:",
      "  %1 is the full pathname to CHAIN.TXT",
      "  c:\\wwiv\\morvi is the path to the Morvanti files (optional)",
  };
  for (std::string_view line : kUsage) term.WriteLocalLine(line);
  dos::Halt(0);
}

}  // namespace

namespace {

// The caller's socket as a readable DOOR32.SYS gives it; none (-1) for
// standard I/O. A file that does not read is the terminal's to report.
struct SocketCall {
  int socket = -1;
  bool ansi = true;
};

// A socket door's standard output may lead nowhere: what is wrong with the
// socket the BBS named goes to standard error, the BBS's log, and the door
// ends as after Q.
[[noreturn]] void RefuseHandle(const std::string& path, const std::string& handle,
                               std::string_view why) {
  dos::WriteStandardErrorLine(path + " line 2: the comm handle " + handle + " " + std::string(why));
  dos::Halt(0);
}

SocketCall CallersSocket() {
  const std::string path = dos::ParamStr(1);
  if (door::DropFileKindOf(path) != door::DropFileKind::kDoor32Sys) return {};
  const door::DropFileReading reading = door::ReadDropFile(path, door::DropFileKind::kDoor32Sys);
  // Line 2 matters only as a socket's descriptor.
  if (reading.problem != door::DropFileProblem::kNone && reading.line == 2) {
    RefuseHandle(path, reading.value, "is not a number the door can use.");
  }
  if (reading.problem != door::DropFileProblem::kNone ||
      reading.call.Comm != door::CommType::kTelnet) {
    return {};
  }
  const std::int64_t handle = reading.call.CommHandle;
  // -1: the BBS carries the call on standard input and output itself.
  if (handle == -1) return {};
  if (handle < 0 || !socket_line::IsConnectedSocket(static_cast<int>(handle))) {
    RefuseHandle(path, std::to_string(handle), "is not the caller's connected socket.");
  }
  return {.socket = static_cast<int>(handle), .ansi = reading.info.Ansi};
}

[[noreturn]] void RunOn(door::CallerLine& line, const SocketCall& call, bool directory_changed) {
  // Standard output has colour always.
  const door::Edition edition = call.socket >= 0 ? SocketEdition(call.ansi) : door::kConsoleEdition;
  // No local screen: what the serial edition shows the sysop goes to the
  // caller here.
  door::Terminal term(edition, line);
  // The directory comes first, so a bad count is only reported once the
  // directory has been tried.
  if (!directory_changed) {
    term.WriteLocalLine("ERROR: Unable to change directories to:  " + dos::ParamStr(2));
    dos::Halt(0);
  }
  if (dos::ParamCount() != 1 && dos::ParamCount() != 2) ShowConsoleUsage(term);
  door::RunDoor(term);
}

}  // namespace

namespace {

constexpr std::string_view kHelp =
    "Usage: morvanti-nc DROP-FILE [DATA-DIRECTORY]"
    "\n"
    "       morvanti-nc --help | --version\n"
    "\n"
    "The Morvanti dating and compatibility questionnaire door for a BBS that runs\n"
    "native doors on standard input and output, or on the caller's socket when a\n"
    "DOOR32.SYS hands one over.\n"
    "\n"
    "  DROP-FILE       the caller's CHAIN.TXT, DOOR32.SYS or DOOR.SYS as the BBS\n"
    "                  wrote it; the kind is known by the file's name, in any case\n"
    "  DATA-DIRECTORY  the door's data files (default: the current directory)\n"
    "\n"
    "See morvanti-nc(1), and MORVANTI.DOC for setting the door up on a BBS.\n";

// --help and --version, which a sysop tries before anything else, are answered
// on standard output; false for every other command line.
bool AnsweredAnOption() {
  if (dos::ParamCount() != 1) return false;
  const std::string option = dos::ParamStr(1);
  std::string answer;
  if (option == "--help" || option == "-h") {
    answer = kHelp;
  } else if (option == "--version") {
    answer = std::string("morvanti-nc ") + MORVANTI_VERSION + "\n";
  } else {
    return false;
  }
  dos::OpenStandardLine();
  dos::WriteStandardOutput(answer);
  dos::FlushStandardOutput();
  return true;
}

}  // namespace

void ConsoleMain() {
  if (AnsweredAnOption()) dos::Halt(0);
  // Every file, the drop file too, is then taken from the data directory.
  const bool directory_changed =
      dos::ParamCount() != 2 || dos::ChangeDirectory(dos::ParamStr(2)) == dos::kOk;
  const SocketCall call = directory_changed ? CallersSocket() : SocketCall{};
  if (call.socket >= 0) {
    TelnetLine line(call.socket);
    RunOn(line, call, directory_changed);
  }
  dos::OpenStandardLine();
  StdioLine line;
  RunOn(line, call, directory_changed);
}

}  // namespace console
