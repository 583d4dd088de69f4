// DOOR32.SYS and DOOR.SYS, the drop files that today's BBSes write for a
// door, read into the CallInfo that CHAIN.TXT fills and the caller's line.
//
// DOOR32.SYS, 11 lines: comm type (0 local, 1 serial, 2 telnet), comm or
// socket handle, baud, BBS name, user number, real name, alias, security
// level, minutes left, emulation (0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 Max
// Graphics), node.
// DOOR.SYS, 20 lines at least (31 and 52 are the usual lengths): "COMn:" (COM0
// local), baud, parity, node, ..., 10 user name, ..., 15 security level, 16
// calls, 17 last date called, 18 seconds left, 19 minutes left, 20 graphics
// (GR, NG, 7E), ..., 26 user number, ..., 36 alias.
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "platform/dos/dos.h"
#include "text/text.h"

namespace door {
namespace {

constexpr std::size_t kLineCapacity = 255;
// More than the longest format has: the rest of a file is never looked at.
constexpr std::size_t kMostLines = 64;
constexpr std::size_t kDoor32Lines = 11;
constexpr std::size_t kDoorSysShortest = 20;
// DOOR.SYS's 52 lines come to 2 kB at most; beyond this it is no drop file.
constexpr std::int64_t kLargestFile = 64 * 1024;

constexpr std::size_t kAliasCapacity = 25;
constexpr std::size_t kUserNameCapacity = datafiles::PString<30>::kCapacity;
constexpr std::size_t kRealNameCapacity = 14;
constexpr std::size_t kDateCapacity = 10;

using text::EqualsIgnoringCase;

std::string_view Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A whole line as a decimal integer, blanks around it allowed.
std::optional<std::int64_t> WholeNumber(std::string_view line) {
  std::string_view text = Trimmed(line);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The digits a line starts with, 0 when none: for fields the door only
// keeps, such as "38400" or "19200,N,8,1", which hosts write loosely.
// A sign, or a number beyond 64 bits, gives 0.
std::int64_t LeadingNumber(std::string_view line) {
  const text::Digits digits =
      text::LeadingDigits(Trimmed(line), std::numeric_limits<std::int64_t>::max());
  return digits.saturated ? 0 : digits.value;
}

std::string Cut(std::string_view text, std::size_t capacity) {
  return std::string(text.substr(0, capacity));
}

// Walks the lines of one file, stopping at the first fault it finds; every
// read after a fault gives a neutral value, so a parser reads straight on and
// the reading reports that first fault.
class LineReader {
 public:
  explicit LineReader(std::span<const std::string> lines, DropFileReading& reading)
      : lines_(lines), reading_(reading) {}

  bool Has(std::size_t line) const { return line <= lines_.size(); }
  bool Failed() const { return reading_.problem != DropFileProblem::kNone; }

  std::string_view Text(std::size_t line) const {
    return Has(line) ? std::string_view(lines_[line - 1]) : std::string_view();
  }

  // A line that must be there and hold a number from `low` to `high`.
  std::int64_t Number(std::size_t line, std::string_view field,
                      std::int64_t low = std::numeric_limits<std::int64_t>::min(),
                      std::int64_t high = std::numeric_limits<std::int64_t>::max()) {
    if (Failed()) return 0;
    if (!Has(line)) return Fail(DropFileProblem::kTooShort, line, field);
    const std::optional<std::int64_t> value = WholeNumber(Text(line));
    if (!value || *value < low || *value > high) {
      return Fail(DropFileProblem::kBadNumber, line, field);
    }
    return *value;
  }

  std::int64_t Fail(DropFileProblem problem, std::size_t line, std::string_view field) {
    if (!Failed()) {
      reading_.problem = problem;
      reading_.line = static_cast<int>(line);
      reading_.field = field;
      reading_.value = Trimmed(Text(line));
    }
    return 0;
  }

 private:
  std::span<const std::string> lines_;
  DropFileReading& reading_;
};

// A caller without a name could only be matched with a blank record, such
// as a deleted user's, and take it over.
void SetNames(LineReader& in, std::size_t alias_line, DropFileReading& reading,
              std::string_view alias, std::string_view real_name) {
  // A host that leaves the alias empty still names the caller.
  const std::string_view name = alias.empty() ? real_name : alias;
  if (Trimmed(name).empty()) in.Fail(DropFileProblem::kNoName, alias_line, "the alias");
  reading.call.UserName = Cut(name, kUserNameCapacity);
  reading.info.Alias = Cut(name, kAliasCapacity);
  reading.info.RealName = Cut(real_name, kRealNameCapacity);
}

constexpr std::int64_t kIntMax = std::numeric_limits<int>::max();

void ParseDoor32(LineReader& in, DropFileReading& reading) {
  const std::int64_t comm = in.Number(1, "the comm type");
  if (!in.Failed() && (comm < 0 || comm > 2))
    in.Fail(DropFileProblem::kBadValue, 1, "the comm type");
  reading.call.Comm = static_cast<CommType>(comm);
  // A descriptor is an int; a COM handle or a local call's placeholder is kept
  // as written, since nothing opens it.
  const std::int64_t handle = in.Number(2, "the comm handle");
  if (!in.Failed() && reading.call.Comm == CommType::kTelnet && handle > kIntMax) {
    in.Fail(DropFileProblem::kBadNumber, 2, "the comm handle");
  }
  reading.call.CommHandle = handle;
  reading.call.Baud = LeadingNumber(in.Text(3));
  // A user number beyond 16 bits keeps its low 16, as from CHAIN.TXT.
  reading.info.Number = static_cast<std::int16_t>(in.Number(5, "the user number"));
  reading.info.SecurityLevel = static_cast<std::uint8_t>(LeadingNumber(in.Text(8)));
  reading.info.SecondsLeft = static_cast<double>(in.Number(9, "the minutes left")) * 60.0;
  const std::int64_t emulation = in.Number(10, "the emulation");
  // Avatar, RIP and Max Graphics terminals all take ANSI colour.
  reading.info.Ansi = emulation >= 1 && emulation <= 4;
  reading.call.Node = static_cast<int>(in.Number(11, "the node number", 0, kIntMax));
  if (in.Has(kDoor32Lines)) SetNames(in, 7, reading, in.Text(7), in.Text(6));
}

// DOOR.SYS's date of the last call as the user file keeps dates, MM/DD/YY;
// hosts write MM/DD/YY, some MM/DD/YYYY or with dashes. Empty when the line
// holds no such date: the door then takes the day of the call.
std::string CallDate(std::string_view line) {
  const bool four_digit_year = line.size() == 10;
  if (line.size() != 8 && !four_digit_year) return {};
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool separator = i == 2 || i == 5;
    const char c = line[i];
    if (separator ? (c != '/' && c != '-') : (c < '0' || c > '9')) return {};
  }
  const int month = (line[0] - '0') * 10 + (line[1] - '0');
  const int day = (line[3] - '0') * 10 + (line[4] - '0');
  if (month < 1 || month > 12 || day < 1 || day > 31) return {};
  std::string date(line.substr(0, 6));
  date[2] = date[5] = '/';
  return date + std::string(line.substr(line.size() - 2));
}

// "COM1:", "COM0:" or, as some hosts write it, "com2" without the colon.
std::optional<std::int64_t> ComPort(std::string_view line) {
  std::string_view text = Trimmed(line);
  if (text.size() < 4 || !EqualsIgnoringCase(text.substr(0, 3), "COM")) return std::nullopt;
  text.remove_prefix(3);
  if (text.back() == ':') text.remove_suffix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  return WholeNumber(text);
}

void ParseDoorSys(LineReader& in, DropFileReading& reading) {
  if (!in.Has(1)) in.Fail(DropFileProblem::kTooShort, 1, "the COM port");
  const std::optional<std::int64_t> port = ComPort(in.Text(1));
  if (!in.Failed() && (!port || *port > 255))
    in.Fail(DropFileProblem::kBadValue, 1, "the COM port");
  reading.call.Comm = port.value_or(0) == 0 ? CommType::kLocal : CommType::kSerial;
  reading.call.CommHandle = port.value_or(0);
  reading.call.Baud = LeadingNumber(in.Text(2));
  reading.call.Node = static_cast<int>(in.Number(4, "the node number", 0, kIntMax));
  reading.info.SecurityLevel = static_cast<std::uint8_t>(LeadingNumber(in.Text(15)));
  reading.info.LastOnDate = CallDate(Trimmed(in.Text(17)));
  reading.info.SecondsLeft = static_cast<double>(in.Number(18, "the seconds left"));
  if (!in.Failed() && !in.Has(kDoorSysShortest)) {
    in.Fail(DropFileProblem::kTooShort, kDoorSysShortest, "the graphics mode");
  }
  const std::string_view graphics = Trimmed(in.Text(20));
  reading.info.Ansi = EqualsIgnoringCase(graphics, "GR") || EqualsIgnoringCase(graphics, "RIP");
  // The short form of 20 lines has no user number; the others have it on 26.
  if (in.Has(26)) reading.info.Number = static_cast<std::int16_t>(in.Number(26, "the user number"));
  SetNames(in, in.Has(36) ? 36 : 10, reading, Trimmed(in.Text(36)), in.Text(10));
}

std::string_view FileName(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

DropFileKind DropFileKindOf(std::string_view path) {
  const std::string_view name = FileName(path);
  if (EqualsIgnoringCase(name, "DOOR32.SYS")) return DropFileKind::kDoor32Sys;
  if (EqualsIgnoringCase(name, "DOOR.SYS")) return DropFileKind::kDoorSys;
  return DropFileKind::kChainTxt;
}

DropFileReading ParseDropFile(DropFileKind kind, std::span<const std::string> lines) {
  DropFileReading reading;
  reading.call.kind = kind;
  LineReader in(lines, reading);
  if (kind == DropFileKind::kDoor32Sys) ParseDoor32(in, reading);
  if (kind == DropFileKind::kDoorSys) ParseDoorSys(in, reading);
  // Nothing of a refused file is handed on.
  if (in.Failed()) {
    reading.info = CallInfo();
    reading.call = DropFileCall();
    reading.call.kind = kind;
  }
  return reading;
}

DropFileReading ReadDropFile(std::string_view path, DropFileKind kind) {
  dos::TextFile file;
  // Only a regular file: a link to /dev/zero or a FIFO would keep the door
  // reading, or waiting, for ever.
  const int opened = file.TryOpenRead(path, dos::OpenRule::kRegularFile);
  const bool too_large = opened == dos::kOk && file.SizeInBytes() > kLargestFile;
  if (opened != dos::kOk || too_large) {
    DropFileReading reading;
    reading.call.kind = kind;
    reading.problem = too_large ? DropFileProblem::kTooLarge : DropFileProblem::kCannotOpen;
    return reading;
  }
  std::vector<std::string> lines;
  while (lines.size() < kMostLines && !file.Eof()) lines.push_back(file.ReadLine(kLineCapacity));
  file.Close();
  return ParseDropFile(kind, lines);
}

std::string DropFileMessage(std::string_view path, const DropFileReading& reading) {
  const std::string name(path);
  const std::string where = name + " line " + std::to_string(reading.line) + ": ";
  const std::string field(reading.field);
  switch (reading.problem) {
    case DropFileProblem::kNone:
      return {};
    case DropFileProblem::kCannotOpen:
      return name + " cannot be read.";
    case DropFileProblem::kTooShort:
      return name + " ends before line " + std::to_string(reading.line) + " (" + field + ").";
    case DropFileProblem::kBadNumber:
      return where + field + " is not a number the door can use.";
    case DropFileProblem::kBadValue:
      return where + field + " is not one the door knows.";
    case DropFileProblem::kTooLarge:
      return name + " is too large for a drop file.";
    case DropFileProblem::kNoName:
      return where + field + " and the real name are both empty.";
  }
  return {};
}

}  // namespace door
