// Compatibility matching: the caller's answers against those of every other
// user who has answered, as percentages in a female and a male list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "platform/dos/dos.h"

namespace door {

using namespace terminal_ops;

namespace {

constexpr std::size_t kChoiceAndYesNoPositions = 80;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Every other user who has answered, scored, in user-file order.
std::vector<datafiles::MatchEntry> ScoreOtherUsers(const datafiles::UserRecord& caller) {
  std::vector<datafiles::MatchEntry> entries;
  dos::RecordFile users;
  OpenUserFileForScan(users);
  entries.reserve(static_cast<std::size_t>(users.Size()));
  UserScan scan(users);
  while (scan.Next()) {
    // Any record carrying the caller's name is left out, not only the
    // caller's own.
    if (scan.Answers().empty() || scan.Name() == caller.Name.View()) continue;
    datafiles::MatchEntry& entry = entries.emplace_back();
    entry.Name.Assign(scan.Name());
    entry.Percent = CompatibilityPercent(caller.Answers.View(), scan.Answers());
    entry.Male = scan.Male();
  }
  users.Close();
  return entries;
}

// The entries' indices, highest percentage first; equal percentages keep
// their user-file order. The percentages span a small range (-25 to 100),
// so a counting sort does it in two passes, however many users there are.
std::vector<std::size_t> SortedByPercent(const std::vector<datafiles::MatchEntry>& entries) {
  std::vector<std::size_t> order;
  if (entries.empty()) return order;
  const auto [lowest, highest] =
      std::minmax_element(entries.begin(), entries.end(),
                          [](const auto& a, const auto& b) { return a.Percent < b.Percent; });
  const int top = highest->Percent;
  const auto rank = [top](const datafiles::MatchEntry& entry) {
    return static_cast<std::size_t>(top - entry.Percent);
  };
  std::vector<std::size_t> next(rank(*lowest) + 2, 0);
  for (const auto& entry : entries) ++next[rank(entry) + 1];
  for (std::size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
  order.resize(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) order[next[rank(entries[i])]++] = i;
  return order;
}

// The entries in sorted order, each written once, a block of records at a
// time rather than one system call per entry.
void WriteWorkFile(dos::RecordFile& work_file, const std::vector<datafiles::MatchEntry>& entries,
                   const std::vector<std::size_t>& order) {
  constexpr std::size_t kBlockEntries = 64 * 1024 / datafiles::kMatchEntrySize;
  std::vector<std::uint8_t> block(kBlockEntries * datafiles::kMatchEntrySize);
  for (std::size_t first = 0; first < order.size(); first += kBlockEntries) {
    const std::size_t count = std::min(kBlockEntries, order.size() - first);
    for (std::size_t i = 0; i < count; ++i) {
      datafiles::Encode(
          entries[order[first + i]],
          std::span<std::uint8_t, datafiles::kMatchEntrySize>(
              block.data() + i * datafiles::kMatchEntrySize, datafiles::kMatchEntrySize));
    }
    work_file.Write(
        std::span<const std::uint8_t>(block.data(), count * datafiles::kMatchEntrySize));
  }
}

void ShowMatchList(std::string_view heading, const std::vector<datafiles::MatchEntry>& entries,
                   const std::vector<std::size_t>& order, bool male) {
  ClearScreen();
  SetColor(4, 15);
  PrintLine(heading);
  NewLine();
  for (const std::size_t index : order) {
    const datafiles::MatchEntry& entry = entries[index];
    if ((entry.Male != 0) != male) continue;
    SetColor(1, 0);
    Print(entry.Name.View());
    SetColor(3, 0);
    Print(" (");
    Print(std::to_string(entry.Percent));
    PrintLine("%)");
  }
}

// How many of the first `count` bytes of two texts agree. Eight at a time as
// 64-bit words: a byte of a ^ b is zero exactly where they agree.
int EqualBytes(const char* a, const char* b, std::size_t count) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
  int equal = 0;
  std::size_t p = 0;
  for (; p + 8 <= count; p += 8) {
    std::uint64_t x = 0;
    std::uint64_t y = 0;
    std::memcpy(&x, a + p, 8);
    std::memcpy(&y, b + p, 8);
    const std::uint64_t diff = x ^ y;
    // One in the low bit of each byte where that byte of diff is not zero;
    // the multiplication sums the eight bytes into the top one.
    const std::uint64_t differs = ((((diff & kLow7) + kLow7) | diff) & ~kLow7) >> 7;
    equal += 8 - static_cast<int>((differs * 0x0101010101010101ULL) >> 56);
  }
  for (; p < count; ++p) equal += a[p] == b[p] ? 1 : 0;
  return equal;
}

}  // namespace

std::int16_t CompatibilityPercent(std::string_view caller, std::string_view other) {
  // Damaged or foreign strings may be short: only positions both reach count.
  const std::size_t reach =
      std::min({caller.size(), other.size(), std::size_t{datafiles::kAnswerLength}});
  const std::size_t letters = std::min(reach, kChoiceAndYesNoPositions);
  int score = 4 * EqualBytes(caller.data(), other.data(), letters);
  for (std::size_t p = letters; p < reach; ++p) {
    if (IsDigit(caller[p]) && IsDigit(other[p])) score += 4 - std::abs(caller[p] - other[p]);
  }
  return static_cast<std::int16_t>(score / 4);
}

void FindMatches() {
  const datafiles::UserRecord& caller = State().CurrentUser;
  ClearScreen();
  SetColor(5, 15);
  PrintLine("Standby...");

  // The work file has one name for the whole data directory: a second
  // node's matching waits here until this one has erased it.
  dos::RecordFile work_file;
  work_file.CreateLocked(datafiles::kMatchFileName, datafiles::kMatchEntrySize);
  const std::vector<datafiles::MatchEntry> entries = ScoreOtherUsers(caller);
  const std::vector<std::size_t> order = SortedByPercent(entries);
  WriteWorkFile(work_file, entries, order);

  ShowMatchList("Female Compatibility:", entries, order, false);
  NewLine();
  PauseUnlessEnded();
  ShowMatchList("Male Compatibility:", entries, order, true);
  // Erased while still held: closed first, the next node could take the
  // file over and then lose it to this erase.
  dos::RecordFile::Erase(datafiles::kMatchFileName);
  work_file.Close();
  NewLine();
  PauseUnlessEnded();
}

}  // namespace door
