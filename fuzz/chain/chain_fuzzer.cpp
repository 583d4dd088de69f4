// Any bytes as CHAIN.TXT, read the way each edition's terminal layer reads
// it: with a log name of at most 160 characters (serial) and 255 (console).
// A number line holding other text ends the reading with run-time error
// 106, as it must; any other end is a fault. Both readings agree but for
// the log name's cut, and no field exceeds its capacity.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "door/door.h"
#include "fuzz/support/fuzz_support.h"
#include "platform/dos/dos.h"

namespace {

using fuzz::Check;

constexpr std::string_view kChainName = "CHAIN.TXT";

// The reading, or nothing when it ended with run-time error 106.
std::optional<door::CallInfo> Read(std::size_t log_name_capacity) {
  // Each call opens the file afresh, so the second reading starts at the first line again.
  dos::TextFile chain;
  if (chain.TryOpenRead(kChainName) != dos::kOk) fuzz::Fail("the chain file cannot be opened");
  try {
    door::CallInfo info = door::ReadChainTxt(chain, log_name_capacity).info;
    chain.Close();
    return info;
  } catch (const fuzz::ProgramEnd& end) {
    // The program's end arrives as an exception, so the other reading can still run and the two
    // outcomes can be compared.
    Check(end.exit_code == dos::kInvalidNumericFormat, "the chain file ended with " + end.report);
    return std::nullopt;
  }
}

// Character 0x1a is the DOS end-of-file mark, which counts as a line end here.
bool HasNoLineEnd(std::string_view text) {
  return text.find_first_of("\r\n\x1a") == std::string_view::npos;
}

// Run once for each reading; only the log name's limit differs between them.
void CheckCapacities(const door::CallInfo& info, std::size_t log_name_capacity) {
  Check(info.Alias.size() <= 25 && info.RealName.size() <= 14 && info.CallSign.size() <= 8 &&
            info.LastOnDate.size() <= 10 && info.GfilesDir.size() <= 80 &&
            info.DataDir.size() <= 80 && info.LogName.size() <= log_name_capacity,
        "a chain file field is longer than its capacity");
  for (const std::string* text : {&info.Alias, &info.RealName, &info.CallSign, &info.LastOnDate,
                                  &info.GfilesDir, &info.DataDir, &info.LogName}) {
    Check(HasNoLineEnd(*text), "a chain file field holds a line end");
  }
  const std::string& dir = info.GfilesDir;
  // One slash joins the two parts unless it is already there or a part is empty: "/a" and "x.log"
  // give "/a/x.log", while "/a" and an empty name stay "/a".
  const bool separated = dir.empty() || dir.back() == '/' || info.LogName.empty();
  const std::string joined = (separated ? dir : dir + '/') + info.LogName;
  // The cut comes after joining, so a directory of 80 characters leaves no room for the log name.
  Check(info.LogPath == joined.substr(0, 80),
        "the log path is not the gfiles directory and the log name, cut to 80");
  Check(info.Sex == 0 || (info.Sex != '\r' && info.Sex != '\n' && info.Sex != 26),
        "the sex is a line end");
}

}  // namespace

// libFuzzer calls this once, before the first input.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv);
  return 0;
}

// Failures are reported through Check and Fail; the return value is 0 for every input that passes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::InScratchDirectory here;
  fuzz::WriteFile(kChainName, std::string_view(reinterpret_cast<const char*>(data), size));
  const std::optional<door::CallInfo> serial = Read(160);
  const std::optional<door::CallInfo> console = Read(255);
  Check(serial.has_value() == console.has_value(), "the two readings end differently");
  // Both readings have a value or neither has, so this one test also covers the use of console
  // below.
  if (!serial) return 0;
  CheckCapacities(*serial, 160);
  CheckCapacities(*console, 255);
  // For a name of 200 characters console keeps 200 and serial the first 160; up to 160 the two
  // must be equal.
  Check(console->LogName.substr(0, 160) == serial->LogName,
        "the serial log name is not the console one cut to 160");
  // LogPath is left out because CheckCapacities has already tied it, in each reading, to the
  // directory and log name, which are compared themselves.
  Check(serial->Number == console->Number && serial->Alias == console->Alias &&
            serial->RealName == console->RealName && serial->CallSign == console->CallSign &&
            serial->Age == console->Age && serial->Sex == console->Sex &&
            serial->Gold == console->Gold && serial->LastOnDate == console->LastOnDate &&
            serial->ScreenWidth == console->ScreenWidth &&
            serial->ScreenLines == console->ScreenLines &&
            serial->SecurityLevel == console->SecurityLevel &&
            serial->IsCoSysop == console->IsCoSysop && serial->IsSysop == console->IsSysop &&
            serial->Ansi == console->Ansi && serial->IsRemote == console->IsRemote &&
            serial->SecondsLeft == console->SecondsLeft &&
            serial->GfilesDir == console->GfilesDir && serial->DataDir == console->DataDir,
        "the two readings differ beyond the log name");
  return 0;
}
