// Compatibility matching: the caller's answers against those of every other
// user who has answered, as percentages in a female and a male list.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"

namespace door {

namespace {

constexpr std::size_t kChoiceAndYesNoPositions = 80;
constexpr std::size_t kAnswerLength = datafiles::kAnswerLength;
constexpr int kRatingPositions = datafiles::kRatingCount;

// Every percentage two answer strings can give, a quarter of the score: at
// best 4 points at each position, at worst none at the letters and 4 - 9 at
// each rating.
constexpr int kHighestPercent = 4 * datafiles::kAnswerLength / 4;
constexpr int kLowestPercent = kRatingPositions * (4 - 9) / 4;
constexpr std::size_t kPercentCount = kHighestPercent - kLowestPercent + 1;

// Counts by percentage are kept highest first.
std::size_t RankOf(int percent) {
  return static_cast<std::size_t>(kHighestPercent - percent);
}

// The work file's entries as the scan finds them, in user-file order, and
// how many there are of each percentage.
struct ScoredUsers {
  std::vector<datafiles::MatchEntry> entries;
  std::array<std::size_t, kPercentCount> count_by_rank{};
};

void AddEntry(ScoredUsers& scored, std::string_view name, std::int16_t percent, std::uint8_t male) {
  scored.entries.push_back({.Name = name, .Percent = percent, .Male = male});
  ++scored.count_by_rank[RankOf(percent)];
}

// Every other user who has answered, scored, each record read where it lies
// in the user file's read-ahead buffer.
ScoredUsers ScoreOtherUsers(const datafiles::UserRecord& caller) {
  ScoredUsers scored;
  dos::RecordFile users;
  OpenUserFileForScan(users);
  scored.entries.reserve(static_cast<std::size_t>(users.Size()));
  UserScan scan(users);
  while (scan.Next()) {
    // Any record carrying the caller's name is left out, not only the
    // caller's own.
    if (scan.Answers().empty() || scan.Name() == caller.Name.View()) continue;
    AddEntry(scored, scan.Name(), CompatibilityPercent(caller.Answers.View(), scan.Answers()),
             scan.Male());
  }
  users.Close();
  return scored;
}

// The work file's bytes: the entries highest percentage first, equal
// percentages in user-file order. The percentages span a small range, so a
// counting sort encodes every entry straight into its place, however many
// users there are.
std::vector<std::uint8_t> SortedByPercent(const ScoredUsers& scored) {
  std::array<std::size_t, kPercentCount> next{};  // the next free place of each rank
  for (std::size_t rank = 1; rank < kPercentCount; ++rank) {
    next[rank] = next[rank - 1] + scored.count_by_rank[rank - 1];
  }
  std::vector<std::uint8_t> sorted(scored.entries.size() * datafiles::kMatchEntrySize);
  for (const datafiles::MatchEntry& entry : scored.entries) {
    const std::size_t place = next[RankOf(entry.Percent)]++;
    datafiles::Encode(
        entry, std::span<std::uint8_t, datafiles::kMatchEntrySize>(
                   sorted.data() + place * datafiles::kMatchEntrySize, datafiles::kMatchEntrySize));
  }
  return sorted;
}

void ShowMatchList(std::string_view heading, std::span<const std::uint8_t> sorted, bool male) {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine(heading);
  term.NewLine();
  datafiles::MatchEntry entry;
  for (std::size_t at = 0; at < sorted.size(); at += datafiles::kMatchEntrySize) {
    datafiles::Decode(std::span<const std::uint8_t, datafiles::kMatchEntrySize>(
                          sorted.data() + at, datafiles::kMatchEntrySize),
                      entry);
    if ((entry.Male != 0) != male) continue;
    term.SetColor(kBlue, kBlack);
    term.Print(CleanName(entry.Name.View()));
    term.SetColor(kCyan, kBlack);
    term.Print(" (");
    term.Print(std::to_string(entry.Percent));
    term.PrintLine("%)");
  }
}

// 4 - |a - b| for two rating digits; nothing when either is not a digit.
int RatingPoints(char a, char b) {
  const int rating_a = a - '0';
  const int rating_b = b - '0';
  const bool both_digits =
      static_cast<unsigned>(rating_a) <= 9 && static_cast<unsigned>(rating_b) <= 9;
  return both_digits ? 4 - std::abs(rating_a - rating_b) : 0;
}

// The score of two answer strings of full length. The length is fixed, so
// the loops run without a branch, many positions per instruction; the
// ratings go as a run of 16, a vector register's width, and the last 4.
int FullScore(const char* caller, const char* other) {
  constexpr std::size_t kRatingRunEnd = kChoiceAndYesNoPositions + 16;
  int score = 0;
  for (std::size_t p = 0; p < kChoiceAndYesNoPositions; ++p) {
    score += caller[p] == other[p] ? 4 : 0;
  }
  for (std::size_t p = kChoiceAndYesNoPositions; p < kRatingRunEnd; ++p) {
    score += RatingPoints(caller[p], other[p]);
  }
  for (std::size_t p = kRatingRunEnd; p < kAnswerLength; ++p) {
    score += RatingPoints(caller[p], other[p]);
  }
  return score;
}

// Erased at the end of the run that made it, unless another node's run has
// taken the file over meanwhile and is writing it now: that run erases it
// at its own end. Erased while held, so that nobody takes it over in between.
void EraseWorkFile(dos::RecordFile& work_file) {
  if (work_file.TryLock(0, 0, dos::RecordFile::LockKind::kExclusive) && work_file.StillNamed()) {
    dos::RecordFile::Erase(datafiles::kMatchFileName);
  }
  work_file.Close();
}

}  // namespace

std::int16_t CompatibilityPercent(std::string_view caller, std::string_view other) {
  if (caller.size() >= kAnswerLength && other.size() >= kAnswerLength) {
    return static_cast<std::int16_t>(FullScore(caller.data(), other.data()) / 4);
  }
  // Damaged or foreign strings may be short: a position that either does not
  // reach scores nothing, so there the two get different non-digits.
  const std::size_t reach = std::min({caller.size(), other.size(), kAnswerLength});
  std::array<char, kAnswerLength> padded_caller{};
  std::array<char, kAnswerLength> padded_other{};
  padded_other.fill(1);
  std::copy_n(caller.begin(), reach, padded_caller.begin());
  std::copy_n(other.begin(), reach, padded_other.begin());
  return static_cast<std::int16_t>(FullScore(padded_caller.data(), padded_other.data()) / 4);
}

void FindMatches() {
  Terminal& term = Term();
  const datafiles::UserRecord& caller = State().CurrentUser;
  term.ClearScreen();
  term.SetColor(kMagenta, kWhite);
  term.PrintLine("Standby...");
  // Another node may hold the work file for a while: the caller sees why.
  term.Flush();

  // The work file has one name for the whole data directory: a second
  // node's matching waits here while this one writes it. Only a regular
  // file of the data directory is taken under that name: a link planted
  // there ends the run with run-time error 5 before anything is written.
  dos::RecordFile work_file;
  work_file.CreateLocked(datafiles::kMatchFileName, datafiles::kMatchEntrySize);
  const std::vector<std::uint8_t> sorted = SortedByPercent(ScoreOtherUsers(caller));
  if (!sorted.empty()) work_file.Write(sorted);  // the whole file in one write
  // The lists are shown from memory: no other node waits while this caller
  // reads them.
  work_file.Unlock(0, 0);

  ShowMatchList("Female Compatibility:", sorted, false);
  term.NewLine();
  PauseUnlessEnded();
  ShowMatchList("Male Compatibility:", sorted, true);
  EraseWorkFile(work_file);
  term.NewLine();
  PauseUnlessEnded();
}

}  // namespace door
