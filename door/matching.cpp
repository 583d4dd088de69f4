// Compatibility matching: the caller's answers against those of every other
// user who has answered, as percentages in a female and a male list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
  OpenUserFile(users);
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

// Highest percentage first; equal percentages keep their user-file order.
// The percentages span a small range (-25 to 100), so a counting sort does
// it in two passes, however many users there are.
std::vector<datafiles::MatchEntry> SortedByPercent(
    const std::vector<datafiles::MatchEntry>& entries) {
  if (entries.empty()) return {};
  const auto [lowest, highest] =
      std::minmax_element(entries.begin(), entries.end(),
                          [](const auto& a, const auto& b) { return a.Percent < b.Percent; });
  const int top = highest->Percent;
  std::vector<std::size_t> next(static_cast<std::size_t>(top - lowest->Percent) + 2, 0);
  for (const auto& entry : entries) ++next[static_cast<std::size_t>(top - entry.Percent) + 1];
  for (std::size_t i = 1; i < next.size(); ++i) next[i] += next[i - 1];
  std::vector<datafiles::MatchEntry> sorted(entries.size());
  for (const auto& entry : entries)
    sorted[next[static_cast<std::size_t>(top - entry.Percent)]++] = entry;
  return sorted;
}

// The sorted entries as the work file holds them, written in one go.
void WriteWorkFile(dos::RecordFile& work_file, const std::vector<datafiles::MatchEntry>& entries) {
  if (entries.empty()) return;
  std::vector<std::uint8_t> bytes(entries.size() * datafiles::kMatchEntrySize);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    datafiles::Encode(
        entries[i], std::span<std::uint8_t, datafiles::kMatchEntrySize>(
                        bytes.data() + i * datafiles::kMatchEntrySize, datafiles::kMatchEntrySize));
  }
  work_file.Write(bytes);
}

void ShowMatchList(std::string_view heading, const std::vector<datafiles::MatchEntry>& entries,
                   bool male) {
  ClearScreen();
  SetColor(4, 15);
  PrintLine(heading);
  NewLine();
  for (const datafiles::MatchEntry& entry : entries) {
    if ((entry.Male != 0) != male) continue;
    SetColor(1, 0);
    Print(entry.Name.View());
    SetColor(3, 0);
    Print(" (");
    Print(std::to_string(entry.Percent));
    PrintLine("%)");
  }
}

}  // namespace

std::int16_t CompatibilityPercent(std::string_view caller, std::string_view other) {
  // Damaged or foreign strings may be short: only positions both reach count.
  const std::size_t reach =
      std::min({caller.size(), other.size(), std::size_t{datafiles::kAnswerLength}});
  int score = 0;
  for (std::size_t p = 0; p < reach; ++p) {
    const char a = caller[p];
    const char b = other[p];
    if (p < kChoiceAndYesNoPositions) {
      if (a == b) score += 4;
    } else if (IsDigit(a) && IsDigit(b)) {
      score += 4 - std::abs(a - b);
    }
  }
  return static_cast<std::int16_t>(score / 4);
}

void FindMatches() {
  const datafiles::UserRecord& caller = State().CurrentUser;
  ClearScreen();
  SetColor(5, 15);
  PrintLine("Standby...");

  dos::RecordFile work_file;
  work_file.Create(datafiles::kMatchFileName, datafiles::kMatchEntrySize);
  const std::vector<datafiles::MatchEntry> entries = SortedByPercent(ScoreOtherUsers(caller));
  WriteWorkFile(work_file, entries);

  ShowMatchList("Female Compatibility:", entries, false);
  NewLine();
  PauseUnlessEnded();
  ShowMatchList("Male Compatibility:", entries, true);
  work_file.Close();
  dos::RecordFile::Erase(datafiles::kMatchFileName);
  NewLine();
  PauseUnlessEnded();
}

}  // namespace door
