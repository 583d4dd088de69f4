// morvanti-nc's program: the command line, then the door.
#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "door/door.h"
#include "platform/dos/dos.h"

namespace console {
namespace {

constexpr door::DoorEdition kConsoleEdition{.version = "Morvanti v1.07nc", .end_delay_ms = 0};

[[noreturn]] void ShowUsage() {
  static constexpr std::array<std::string_view, 7> kUsage = {
      "ERROR:  Missing parameter(s)",
      "",
      "Usage:  morvanti %1 c:\\wwiv\\morvi",
      "",
      "where:",
      "  %1 is the full pathname to CHAIN.TXT",
      "  c:\\wwiv\\morvi is the path to the Morvanti files (optional)",
  };
  for (std::string_view line : kUsage) terminal_ops::WriteLocalLine(line);
  dos::Halt(0);
}

}  // namespace

void ConsoleMain() {
  dos::OpenStandardLine();
  // The directory comes first, so a bad count is only reported once the
  // directory has been tried.
  if (dos::ParamCount() == 2 && dos::ChangeDirectory(dos::ParamStr(2)) != dos::kOk) {
    terminal_ops::WriteLocalLine("ERROR: Unable to change directories to:  " + dos::ParamStr(2));
    dos::Halt(0);
  }
  if (dos::ParamCount() != 1 && dos::ParamCount() != 2) ShowUsage();
  door::RunDoor(kConsoleEdition);
}

}  // namespace console
