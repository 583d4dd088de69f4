// morvanti-nc's program: the caller's line picked from the call, then the
// door over it.
#include "console_edition/console_edition.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "door/terminal.h"
#include "lines/lines.h"
#include "platform/dos/dos.h"
#include "platform/socket_line/socket_line.h"

namespace console_edition {

door::Edition SocketEdition(bool ansi) {
  door::Edition edition = door::kConsoleEdition;
  edition.key_wait_limit_seconds = door::kSerialEdition.key_wait_limit_seconds;
  edition.line_limit_ends_wait = true;
  edition.waits_after_call_end = false;
  // A caller without ANSI gets no escape sequence: no colour, a form feed
  // for a clear screen.
  if (!ansi) {
    edition.ansi_from_drop_file = true;
    edition.clear_screen = "\f";
  }
  return edition;
}

namespace {

// A socket door's standard output may lead nowhere: what is wrong with the
// socket the BBS named goes to standard error, the BBS's log, and the door
// ends as after Q.
void RefuseHandle(const std::string& handle, std::string_view why) {
  dos::WriteStandardErrorLine(dos::ParamStr(1) + " line 2: the comm handle " + handle + " " +
                              std::string(why));
}

}  // namespace

void ConsoleProgram::OpenStandardLine() {
  if (standard_line_open_) return;
  dos::OpenStandardLine();
  standard_line_open_ = true;
}

void ConsoleProgram::TellSysop(std::string_view line) {
  OpenStandardLine();
  dos::WriteStandardOutput(line);
  dos::WriteStandardOutput("\r\n");
}

void ConsoleProgram::Refuse(const door::CallReading& reading) {
  // Line 2 of a DOOR32.SYS matters only as a socket's descriptor.
  if (reading.kind == door::DropFileKind::kDoor32Sys && reading.refused_line == 2) {
    RefuseHandle(reading.refused_value, "is not a number the door can use.");
    return;
  }
  door::Program::Refuse(reading);
}

void ConsoleProgram::RunCall(const door::Call& call) {
  const door::DropFileCall& line = call.line;
  // -1: the BBS carries the call on standard input and output itself.
  const bool socket = line.kind == door::DropFileKind::kDoor32Sys &&
                      line.Comm == door::CommType::kTelnet && line.CommHandle != -1;
  if (socket) {
    const std::int64_t handle = line.CommHandle;
    if (handle < 0 || !socket_line::IsConnectedSocket(host::Handle::FromNative(handle))) {
      RefuseHandle(std::to_string(handle), "is not the caller's connected socket.");
      return;
    }
    lines::TelnetLine telnet(host::Handle::FromNative(handle));
    door::Terminal term(SocketEdition(call.info.Ansi), telnet);
    door::RunDoor(term, call);
  }
  // Standard output has colour always.
  OpenStandardLine();
  lines::StdioLine stdio;
  door::Terminal term(door::kConsoleEdition, stdio);
  door::RunDoor(term, call);
}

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

}  // namespace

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

}  // namespace console_edition
