// Compatibility matching: the caller's answers against those of every other
// user who has answered, as percentages in a female and a male list.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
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

// The entries of one percentage, in user-file order, packed as a length
// byte, the name and the sex byte in chunks that are allocated as they
// fill: names are mostly short, so this holds a large user file's matches
// in a fraction of the memory of whole entries, and no entry is ever moved.
class EntriesOfOnePercent {
 public:
  void Add(std::string_view name, std::uint8_t male) {
    const std::size_t size = name.size() + 2;
    if (chunks_.empty() || kChunkBytes - chunks_.back().used < size) {
      chunks_.push_back({std::make_unique_for_overwrite<std::uint8_t[]>(kChunkBytes), 0});
    }
    Chunk& chunk = chunks_.back();
    std::uint8_t* at = chunk.bytes.get() + chunk.used;
    at[0] = static_cast<std::uint8_t>(name.size());
    std::memcpy(at + 1, name.data(), name.size());
    at[1 + name.size()] = male;
    chunk.used += size;
  }

  // Calls visit(name, male) for each entry in the order they were added.
  template <typename Visit>
  void ForEach(Visit visit) const {
    for (const Chunk& chunk : chunks_) {
      const std::uint8_t* bytes = chunk.bytes.get();
      for (std::size_t at = 0; at < chunk.used; at += bytes[at] + 2U) {
        const std::string_view name(reinterpret_cast<const char*>(bytes + at + 1), bytes[at]);
        visit(name, bytes[at + 1 + bytes[at]]);
      }
    }
  }

 private:
  static constexpr std::size_t kChunkBytes = 16 * 1024;
  struct Chunk {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t used;
  };
  std::vector<Chunk> chunks_;
};

// Every other user who has answered, grouped by percentage, highest first,
// and within one percentage in user-file order: the order of the work file
// and of the lists, with no sort, however many users there are.
struct ScoredUsers {
  std::array<EntriesOfOnePercent, kPercentCount> by_rank;
  std::size_t count = 0;

  // Calls visit(name, percent, male) for each entry highest percentage first.
  template <typename Visit>
  void ForEachEntry(Visit visit) const {
    for (std::size_t rank = 0; rank < kPercentCount; ++rank) {
      const auto percent = static_cast<std::int16_t>(kHighestPercent - static_cast<int>(rank));
      by_rank[rank].ForEach(
          [&](std::string_view name, std::uint8_t male) { visit(name, percent, male); });
    }
  }
};

// One entry of the work file as datafiles::Encode writes a MatchEntry, from
// the packed entry without building one: the name (at most its capacity,
// which the scan holds it to) with zeros behind it, the percentage low byte
// first, the sex.
void EncodeEntry(std::string_view name, std::int16_t percent, std::uint8_t male,
                 std::uint8_t* bytes) {
  namespace at = datafiles::offsets;
  constexpr std::size_t kNameCapacity = decltype(datafiles::MatchEntry::Name)::kCapacity;
  std::memset(bytes, 0, datafiles::kMatchEntrySize);
  const std::size_t length = std::min(name.size(), kNameCapacity);
  bytes[at::kMatchName] = static_cast<std::uint8_t>(length);
  std::memcpy(bytes + at::kMatchName + 1, name.data(), length);
  const auto bits = static_cast<std::uint16_t>(percent);
  bytes[at::kMatchPercent] = static_cast<std::uint8_t>(bits & 0xFF);
  bytes[at::kMatchPercent + 1] = static_cast<std::uint8_t>(bits >> 8);
  bytes[at::kMatchMale] = male;
}

// Every other user who has answered, scored, each record read where it lies
// in the user file's read-ahead buffer.
ScoredUsers ScoreOtherUsers(const datafiles::UserRecord& caller) {
  ScoredUsers scored;
  dos::RecordFile users;
  OpenUserFileForScan(users);
  userfile::Scan scan(users);
  while (scan.Next()) {
    // Any record carrying the caller's name, in any case, is left out, not
    // only the caller's own.
    if (scan.Answers().empty() || SameName(scan.Name(), caller.Name.View())) continue;
    const std::int16_t percent = CompatibilityPercent(caller.Answers.View(), scan.Answers());
    scored.by_rank[RankOf(percent)].Add(scan.Name(), scan.Male());
    ++scored.count;
  }
  users.Close();
  return scored;
}

// The work file: the entries highest percentage first, equal percentages in
// user-file order, encoded into one reused buffer and written a buffer at a
// time.
void WriteWorkFile(dos::RecordFile& work_file, const ScoredUsers& scored) {
  constexpr std::size_t kEntriesPerWrite =
      dos::RecordFile::kReadAheadBytes / datafiles::kMatchEntrySize;
  std::vector<std::uint8_t> buffer(std::min(scored.count, kEntriesPerWrite) *
                                   datafiles::kMatchEntrySize);
  std::size_t filled = 0;
  scored.ForEachEntry([&](std::string_view name, std::int16_t percent, std::uint8_t male) {
    EncodeEntry(name, percent, male, buffer.data() + filled);
    filled += datafiles::kMatchEntrySize;
    if (filled == buffer.size()) {
      work_file.Write(buffer);
      filled = 0;
    }
  });
  if (filled > 0) work_file.Write(std::span<const std::uint8_t>(buffer.data(), filled));
}

void ShowMatchList(std::string_view heading, const ScoredUsers& scored, bool male) {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine(heading);
  term.NewLine();
  scored.ForEachEntry([&](std::string_view name, std::int16_t percent, std::uint8_t entry_male) {
    if ((entry_male != 0) != male) return;
    term.SetColor(kBlue, kBlack);
    term.Print(CleanName(name));
    term.SetColor(kCyan, kBlack);
    term.Print(" (");
    term.Print(std::to_string(percent));
    term.PrintLine("%)");
  });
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
// the loops run without a branch over byte lanes, a vector register's width
// at a time: the letters as 5 runs of 16 counting the equal ones in each
// lane (at most 5, so a byte holds it), the ratings as a run of 16 and the
// last 4, each lane's points (-5 to 4) in a signed byte.
int FullScore(const char* caller, const char* other) {
  constexpr std::size_t kLanes = 16;
  std::array<std::uint8_t, kLanes> equal{};
  for (std::size_t run = 0; run < kChoiceAndYesNoPositions; run += kLanes) {
    for (std::size_t lane = 0; lane < kLanes; ++lane) {
      equal[lane] = static_cast<std::uint8_t>(equal[lane] +
                                              (caller[run + lane] == other[run + lane] ? 1 : 0));
    }
  }
  std::array<std::int8_t, kLanes> points{};
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const std::size_t p = kChoiceAndYesNoPositions + lane;
    points[lane] = static_cast<std::int8_t>(RatingPoints(caller[p], other[p]));
  }
  int score = 0;
  for (std::size_t lane = 0; lane < kLanes; ++lane) score += 4 * equal[lane] + points[lane];
  for (std::size_t p = kChoiceAndYesNoPositions + kLanes; p < kAnswerLength; ++p) {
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
  const ScoredUsers scored = ScoreOtherUsers(caller);
  WriteWorkFile(work_file, scored);
  // The lists are shown from memory: no other node waits while this caller
  // reads them.
  work_file.Unlock(0, 0);

  ShowMatchList("Female Compatibility:", scored, false);
  term.NewLine();
  PauseUnlessEnded();
  ShowMatchList("Male Compatibility:", scored, true);
  EraseWorkFile(work_file);
  term.NewLine();
  PauseUnlessEnded();
}

}  // namespace door
