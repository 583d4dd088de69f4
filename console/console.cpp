// morvanti-nc's program: the command line, then the door over standard
// input and output.
#include "console/console.h"

#include <array>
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

void ConsoleMain() {
  dos::OpenStandardLine();
  StdioLine line;
  // No local screen: what the serial edition shows the sysop goes to the
  // caller here.
  door::Terminal term(door::kConsoleEdition, line);
  // The directory comes first, so a bad count is only reported once the
  // directory has been tried.
  if (dos::ParamCount() == 2 && dos::ChangeDirectory(dos::ParamStr(2)) != dos::kOk) {
    term.WriteLocalLine("ERROR: Unable to change directories to:  " + dos::ParamStr(2));
    dos::Halt(0);
  }
  if (dos::ParamCount() != 1 && dos::ParamCount() != 2) ShowConsoleUsage(term);
  door::RunDoor(term);
}

}  // namespace console
