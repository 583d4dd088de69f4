// Lines 1 to 19 of CHAIN.TXT, one value a line, as the BBS writes them for a
// door, read once at start-up for the terminal and for the user file.
#include <cstdint>
#include <string>

#include "datafiles/datafiles.h"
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

constexpr std::size_t kLogPathCapacity = 80;
constexpr std::size_t kAliasCapacity = 25;
constexpr std::size_t kSexCapacity = 30;
constexpr std::size_t kLastOnCapacity = 160;
constexpr std::size_t kDateCapacity = 10;

// WWIV 5 writes the gfiles directory without a trailing slash, older BBSes
// with one: the log lies in that directory either way. Without a directory
// or a name there is nothing to join.
std::string LogPathOf(const std::string& directory, const std::string& name) {
  const bool needs_separator = !directory.empty() && directory.back() != '/' && !name.empty();
  return (needs_separator ? directory + '/' + name : directory + name).substr(0, kLogPathCapacity);
}

}  // namespace

Call ReadChainTxt(dos::TextFile& chain_file, std::size_t log_name_capacity) {
  Call call;
  CallInfo& info = call.info;
  CallerData& caller = call.caller;
  info.Number = static_cast<std::int16_t>(chain_file.ReadInteger());
  // A user number beyond 16 bits keeps its low 16, as the record stores it.
  caller.CallerNumber = info.Number;
  // The user file keeps more of the name, the sex line and the date than
  // the screens show.
  const std::string name = chain_file.ReadLine(datafiles::PString<30>::kCapacity);
  info.Alias = name.substr(0, kAliasCapacity);
  caller.CallerName = CleanName(name);
  info.RealName = chain_file.ReadLine(14);
  info.CallSign = chain_file.ReadLine(8);
  info.Age = ReadByte(chain_file);
  const std::string sex = chain_file.ReadLine(kSexCapacity);
  info.Sex = sex.empty() ? '\0' : sex[0];
  caller.CallerIsMale = sex == "M";
  info.Gold = chain_file.ReadReal();
  const std::string last_on = chain_file.ReadLine(kLastOnCapacity);
  info.LastOnDate = last_on.substr(0, kDateCapacity);
  caller.CallerLastOn = last_on;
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
  return call;
}

}  // namespace door
