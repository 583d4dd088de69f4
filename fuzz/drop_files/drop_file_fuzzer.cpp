// Any bytes as a DOOR32.SYS (first byte even) or a DOOR.SYS (odd), the rest
// being the file. The reading never ends the program: it reads, or it is
// refused with the line and the field at fault and hands nothing on. What
// reads is within its capacities, holds no line end, names a comm type the
// door knows, and takes its name from the file's own lines.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "fuzz/support/fuzz_support.h"

namespace {

using fuzz::Check;

constexpr std::string_view kFileName = "drop.sys";

// The file's lines as DOS text reads them: CR, LF or CR LF ends a line.
std::vector<std::string> SplitLines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c != '\r' && c != '\n') {
      line.push_back(c);
      continue;
    }
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
    lines.push_back(line);
    line.clear();
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

bool HasNoLineEnd(std::string_view text) {
  return text.find_first_of("\r\n") == std::string_view::npos;
}

// The name comes from the alias line, or the real name's line when that is
// empty (a DOOR.SYS's alias may have blanks around it).
bool NameFromLines(const std::string& name, const std::vector<std::string>& lines,
                   std::size_t alias_line, std::size_t real_name_line) {
  for (const std::size_t line : {alias_line, real_name_line}) {
    if (line <= lines.size() && lines[line - 1].find(name) != std::string::npos) return true;
  }
  return name.empty();
}

void CheckReading(const door::DropFileReading& r, door::DropFileKind kind,
                  const std::vector<std::string>& lines) {
  Check(r.call.kind == kind, "the reading names another kind of file");
  if (r.problem != door::DropFileProblem::kNone) {
    Check(r.problem != door::DropFileProblem::kCannotOpen, "a file that exists cannot be opened");
    Check(r.line >= 1 && !r.field.empty(), "a refusal names no line or field");
    Check(!door::DropFileMessage(kFileName, r).empty(), "a refusal has no message");
    Check(r.info.Alias.empty() && r.call.UserName.empty() && r.call.CommHandle == 0 &&
              r.info.SecondsLeft == 0 && r.call.Node == 0,
          "a refused file handed something on");
    return;
  }
  Check(r.call.UserName.size() <= 30 && r.info.Alias.size() <= 25 && r.info.RealName.size() <= 14 &&
            r.info.LastOnDate.size() <= 10,
        "a drop file field is longer than its capacity");
  Check(r.info.Alias == r.call.UserName.substr(0, 25), "the alias is not the name cut to 25");
  for (const std::string* text :
       {&r.call.UserName, &r.info.Alias, &r.info.RealName, &r.info.LastOnDate}) {
    Check(HasNoLineEnd(*text), "a drop file field holds a line end");
  }
  Check(r.info.Sex == 0, "a drop file gave a sex");
  Check(r.call.Node >= 0 && r.call.Baud >= 0, "a negative node or baud");
  const bool door32 = kind == door::DropFileKind::kDoor32Sys;
  Check(lines.size() >= (door32 ? 11U : 20U), "a file too short was read");
  if (door32) {
    Check(r.call.Comm == door::CommType::kLocal || r.call.Comm == door::CommType::kSerial ||
              r.call.Comm == door::CommType::kTelnet,
          "an unknown comm type was read");
    Check(r.call.Comm != door::CommType::kTelnet ||
              r.call.CommHandle <= std::numeric_limits<int>::max(),
          "a socket handle beyond an int was read");
    Check(NameFromLines(r.call.UserName, lines, 7, 6), "the name is not from lines 7 or 6");
  } else {
    Check(r.call.Comm != door::CommType::kTelnet, "a DOOR.SYS gave a socket");
    Check((r.call.Comm == door::CommType::kLocal) == (r.call.CommHandle == 0),
          "COM0 and the local call disagree");
    Check(r.call.CommHandle >= 0 && r.call.CommHandle <= 255, "a COM port out of range");
    Check(NameFromLines(r.call.UserName, lines, 36, 10), "the name is not from lines 36 or 10");
  }
  Check(door::DropFileMessage(kFileName, r).empty(), "a file that reads has a message");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzz::Initialize(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const door::DropFileKind kind =
      (data[0] & 1) == 0 ? door::DropFileKind::kDoor32Sys : door::DropFileKind::kDoorSys;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fuzz::InScratchDirectory here;
  fuzz::WriteFile(kFileName, bytes);
  try {
    CheckReading(door::ReadDropFile(kFileName, kind), kind, SplitLines(bytes));
  } catch (const fuzz::ProgramEnd& end) {
    fuzz::Fail("reading a drop file ended the program: " + end.report);
  }
  return 0;
}
