// Compatibility matching: the caller's answers against those of every other
// user who has answered, as percentages in a female and a male list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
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
  DoorState& state = State();
  std::vector<datafiles::MatchEntry> entries;
  dos::RecordFile users;
  OpenUserFile(users);
  const std::int64_t count = users.Size();
  for (std::int64_t record = 0; record < count; ++record) {
    datafiles::UserRecord& other = state.OtherUser;
    datafiles::ReadRecord(users, other);
    // Any record carrying the caller's name is left out, not only the
    // caller's own.
    if (other.Answers.Empty() || other.Name == caller.Name) continue;
    datafiles::MatchEntry& entry = entries.emplace_back();
    entry.Name = other.Name;
    entry.Percent = CompatibilityPercent(caller.Answers.View(), other.Answers.View());
    entry.Male = other.Male;
  }
  users.Close();
  return entries;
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
  std::vector<datafiles::MatchEntry> entries = ScoreOtherUsers(caller);
  // Highest first; a stable sort keeps equal percentages in user-file order.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const datafiles::MatchEntry& a, const datafiles::MatchEntry& b) {
                     return a.Percent > b.Percent;
                   });
  for (const datafiles::MatchEntry& entry : entries) datafiles::WriteRecord(work_file, entry);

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
