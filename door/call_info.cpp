// Lines 1 to 19 of CHAIN.TXT, one value a line, as the BBS writes them for a
// door. Both editions' terminal layers read the file through this.
#include <cstdint>
#include <string>

#include "door/door.h"
#include "platform/dos/dos.h"

namespace door {
namespace {

// Small fields keep the low 8 bits of what the BBS wrote, as a byte variable
// read from a text file does.
std::uint8_t ReadByte(dos::TextFile& file) {
  return static_cast<std::uint8_t>(file.ReadInteger());
}

// Only exactly 1 sets a flag: 2 or -1 are not "yes".
bool ReadFlag(dos::TextFile& file) {
  return file.ReadInteger() == 1;
}

char ReadFirstCharacter(dos::TextFile& file) {
  const std::string line = file.ReadLine(1);
  return line.empty() ? '\0' : line[0];
}

constexpr std::size_t kLogPathCapacity = 80;

// WWIV 5 writes the gfiles directory without a trailing slash, older BBSes
// with one: the log lies in that directory either way. Without a directory
// or a name there is nothing to join.
std::string LogPathOf(const std::string& directory, const std::string& name) {
  const bool needs_separator = !directory.empty() && directory.back() != '/' && !name.empty();
  return (needs_separator ? directory + '/' + name : directory + name).substr(0, kLogPathCapacity);
}

}  // namespace

CallInfo ReadCallInfo(dos::TextFile& chain_file, std::size_t log_name_capacity) {
  CallInfo info;
  info.Number = static_cast<std::int16_t>(chain_file.ReadInteger());
  info.Alias = chain_file.ReadLine(25);
  info.RealName = chain_file.ReadLine(14);
  info.CallSign = chain_file.ReadLine(8);
  info.Age = ReadByte(chain_file);
  info.Sex = ReadFirstCharacter(chain_file);
  info.Gold = chain_file.ReadReal();
  info.LastOnDate = chain_file.ReadLine(10);
  info.ScreenWidth = ReadByte(chain_file);
  info.ScreenLines = ReadByte(chain_file);
  info.SecurityLevel = ReadByte(chain_file);
  info.IsCoSysop = ReadFlag(chain_file);
  info.IsSysop = ReadFlag(chain_file);
  info.Ansi = ReadFlag(chain_file);
  info.IsRemote = ReadFlag(chain_file);
  info.SecondsLeft = chain_file.ReadReal();
  info.GfilesDir = chain_file.ReadLine(80);
  info.DataDir = chain_file.ReadLine(80);
  info.LogName = chain_file.ReadLine(log_name_capacity);
  info.LogPath = LogPathOf(info.GfilesDir, info.LogName);
  return info;
}

}  // namespace door
