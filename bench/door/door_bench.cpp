// The door's user-file work on generated user files, each beside a plain
// sequential read of the same file in the same run:
// - matching, from "Standby..." to the heading of the female list;
// - start-up's find-or-create of a caller whose record is the last one;
// both with the counter vs_plain_read, their time over that of a plain read
// made in each of their iterations, and so is the floor of matching: the
// plain read touching the bytes of each record that matching needs;
// - for contrast, matching done the old way: one system call per record and a
//   bubble sort on the work file's records.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/support/plain_read.h"
#include "bench/support/user_counts.h"
#include "datafiles/datafiles.h"
#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The real terminal over a quiet line.
Clock::time_point standby_shown;
Clock::time_point female_list_shown;

}  // namespace

namespace {

// The caller's line: every wait answered at once with a space, and the
// moments the matching screens begin noted as they go out.
class QuietLine : public door::CallerLine {
 public:
  Opened Open() override { return Opened::kCaller; }
  void Send(std::string_view bytes) override {
    if (bytes == "Standby...") standby_shown = Clock::now();
    if (bytes == "Female Compatibility:") female_list_shown = Clock::now();
  }
  bool ByteWaiting() override { return true; }
  bool Receive(char& byte) override {
    byte = ' ';
    return true;
  }
  bool LineUp() override { return true; }
};

QuietLine quiet_line;
door::Terminal quiet_terminal(door::kSerialEdition, quiet_line);

}  // namespace

namespace {

constexpr std::string_view kCallerName = "THE CALLER";

std::string RandomAnswers(std::mt19937& random) {
  std::string answers;
  for (int i = 0; i < 60; ++i) answers += static_cast<char>('A' + random() % 5);
  for (int i = 0; i < 20; ++i) answers += random() % 2 ? 'Y' : 'N';
  for (int i = 0; i < 20; ++i) answers += static_cast<char>('1' + random() % 5);
  return answers;
}

// A directory holding MORVANTI.USR with `users` records: users who have
// answered (one in ten has not), men and women, and the caller last.
const std::filesystem::path& UserDirectory(std::int64_t users) {
  static std::map<std::int64_t, std::filesystem::path> made;
  auto& dir = made[users];
  if (!dir.empty()) return dir;
  dir = std::filesystem::temp_directory_path() / ("morvanti-bench-" + std::to_string(users));
  std::filesystem::create_directories(dir);
  // A file left by an earlier run is used again: making 1.3 GB takes longer
  // than measuring it.
  const auto file = dir / datafiles::kUserFileName;
  std::error_code ignored;
  if (std::filesystem::file_size(file, ignored) ==
      static_cast<std::uintmax_t>(users) * datafiles::kUserRecordSize) {
    return dir;
  }
  std::mt19937 random(static_cast<std::uint32_t>(users));
  std::vector<std::uint8_t> bytes;
  constexpr std::int64_t kChunk = 4096;
  const int fd =
      ::open((dir / datafiles::kUserFileName).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  datafiles::UserRecord user;
  for (std::int64_t i = 0; i < users; ++i) {
    const bool caller = i == users - 1;
    user.Name.Assign(caller ? std::string(kCallerName) : "USER" + std::to_string(i));
    user.Male = static_cast<std::uint8_t>(random() % 2);
    user.Answers.Assign(caller || random() % 10 != 0 ? RandomAnswers(random) : "");
    user.Info[0].Assign("Generated for the benchmark");
    const std::size_t at = bytes.size();
    bytes.resize(at + datafiles::kUserRecordSize);
    datafiles::Encode(user, std::span<std::uint8_t, datafiles::kUserRecordSize>(
                                bytes.data() + at, datafiles::kUserRecordSize));
    if ((i + 1) % kChunk == 0 || caller) {
      benchmark::DoNotOptimize(::write(fd, bytes.data(), bytes.size()));
      bytes.clear();
    }
  }
  ::close(fd);
  return dir;
}

// Makes the directory current and the generated caller the door's caller.
void EnterAsCaller(std::int64_t users) {
  std::filesystem::current_path(UserDirectory(users));
  dos::RecordFile file;
  file.Open(datafiles::kUserFileName, datafiles::kUserRecordSize);
  file.Seek(users - 1);
  datafiles::ReadRecord(file, door::State().CurrentUser);
  door::State().CurrentUserIndex = users - 1;
  door::State().terminal = &quiet_terminal;
  file.Close();
}

// ---------------------------------------------------------------------------
// The baseline: the whole file read front to back, one read() at a time into
// one reused buffer as large as the door's read-ahead of user records.
constexpr std::size_t kPlainReadBytes =
    dos::RecordFile::kReadAheadBytes / datafiles::kUserRecordSize * datafiles::kUserRecordSize;

using bench_support::PlainReadSeconds;

void BM_PlainRead(benchmark::State& state) {
  const std::int64_t users = state.range(0);
  const auto path = UserDirectory(users) / datafiles::kUserFileName;
  std::vector<char> block(kPlainReadBytes);
  while (state.KeepRunning()) PlainReadSeconds(path, block);
  state.SetBytesProcessed(state.iterations() * users *
                          static_cast<std::int64_t>(datafiles::kUserRecordSize));
}

// Every iteration also reads the file plainly, just before, so that the
// ratio compares the two under the same load on the machine.
void ReportAgainstPlainRead(benchmark::State& state, double door_seconds, double read_seconds) {
  state.counters["vs_plain_read"] = door_seconds / read_seconds;
  state.SetBytesProcessed(state.iterations() * state.range(0) *
                          static_cast<std::int64_t>(datafiles::kUserRecordSize));
}

void BM_FindMatches(benchmark::State& state) {
  const std::int64_t users = state.range(0);
  EnterAsCaller(users);
  std::vector<char> block(kPlainReadBytes);
  double door_seconds = 0;
  double read_seconds = 0;
  while (state.KeepRunning()) {
    read_seconds += PlainReadSeconds(datafiles::kUserFileName, block);
    door::FindMatches();
    const double seconds = std::chrono::duration<double>(female_list_shown - standby_shown).count();
    door_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  ReportAgainstPlainRead(state, door_seconds, read_seconds);
}

// The floor of matching: the plain read, and in each block read the bytes
// that matching needs of every record (name, sex, answers) brought into
// the cache.
double ReadTouchingMatchBytesSeconds(const std::filesystem::path& path, std::vector<char>& block) {
  constexpr std::size_t kNeeded = datafiles::offsets::kUserAnswers + 1 + datafiles::kAnswerLength;
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::uint64_t sum = 0;
  ssize_t got = 0;
  while ((got = ::read(fd, block.data(), block.size())) > 0) {
    for (std::size_t at = 0; at + datafiles::kUserRecordSize <= static_cast<std::size_t>(got);
         at += datafiles::kUserRecordSize) {
      // One byte of each cache line is enough to bring the line in.
      for (std::size_t b = 0; b < kNeeded; b += 64) sum += static_cast<std::uint8_t>(block[at + b]);
      sum += static_cast<std::uint8_t>(block[at + kNeeded - 1]);
    }
  }
  ::close(fd);
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_ReadTouchingMatchBytes(benchmark::State& state) {
  const std::int64_t users = state.range(0);
  const auto path = UserDirectory(users) / datafiles::kUserFileName;
  std::vector<char> block(kPlainReadBytes);
  double touch_seconds = 0;
  double read_seconds = 0;
  while (state.KeepRunning()) {
    read_seconds += PlainReadSeconds(path, block);
    const double seconds = ReadTouchingMatchBytesSeconds(path, block);
    touch_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  ReportAgainstPlainRead(state, touch_seconds, read_seconds);
}

void BM_FindOrCreateCaller(benchmark::State& state) {
  const std::int64_t users = state.range(0);
  EnterAsCaller(users);
  const door::CallerData caller{.CallerNumber = 1,
                                .CallerName = std::string(kCallerName),
                                .CallerIsMale = false,
                                .CallerLastOn = "12/24/93"};
  std::vector<char> block(kPlainReadBytes);
  double door_seconds = 0;
  double read_seconds = 0;
  while (state.KeepRunning()) {
    read_seconds += PlainReadSeconds(datafiles::kUserFileName, block);
    const Clock::time_point start = Clock::now();
    door::FindOrCreateCaller(caller);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    door_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  if (door::State().CurrentUserIndex != users - 1) state.SkipWithError("wrong record found");
  ReportAgainstPlainRead(state, door_seconds, read_seconds);
}

// ---------------------------------------------------------------------------
// Matching the old way, kept here only to measure what was gained: every
// record read with a system call of its own, the entries written one by one
// and bubble-sorted on the work file, two reads per comparison and two writes
// per exchange.
datafiles::MatchEntry ReadEntry(int fd, std::int64_t k) {
  std::array<std::uint8_t, datafiles::kMatchEntrySize> bytes{};
  benchmark::DoNotOptimize(
      ::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(k * datafiles::kMatchEntrySize)));
  datafiles::MatchEntry entry;
  datafiles::Decode(std::span<const std::uint8_t, datafiles::kMatchEntrySize>(bytes), entry);
  return entry;
}

void WriteEntry(int fd, std::int64_t k, const datafiles::MatchEntry& entry) {
  std::array<std::uint8_t, datafiles::kMatchEntrySize> bytes{};
  datafiles::Encode(entry, bytes);
  benchmark::DoNotOptimize(
      ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(k * datafiles::kMatchEntrySize)));
}

void OldFindMatches(const datafiles::UserRecord& caller, std::int64_t users) {
  const int user_fd = ::open(std::string(datafiles::kUserFileName).c_str(), O_RDONLY);
  const int work_fd =
      ::open(std::string(datafiles::kMatchFileName).c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  std::array<std::uint8_t, datafiles::kUserRecordSize> bytes{};
  datafiles::UserRecord other;
  std::int64_t count = 0;
  for (std::int64_t k = 0; k < users; ++k) {
    benchmark::DoNotOptimize(::pread(user_fd, bytes.data(), bytes.size(),
                                     static_cast<off_t>(k * datafiles::kUserRecordSize)));
    datafiles::Decode(std::span<const std::uint8_t, datafiles::kUserRecordSize>(bytes), other);
    if (other.Answers.Empty() || other.Name == caller.Name) continue;
    datafiles::MatchEntry entry;
    entry.Name = other.Name;
    entry.Percent = door::CompatibilityPercent(caller.Answers.View(), other.Answers.View());
    entry.Male = other.Male;
    WriteEntry(work_fd, count++, entry);
  }
  bool exchanged = count > 1;
  while (exchanged) {
    exchanged = false;
    for (std::int64_t k = 1; k < count; ++k) {
      const datafiles::MatchEntry a = ReadEntry(work_fd, k - 1);
      const datafiles::MatchEntry b = ReadEntry(work_fd, k);
      if (a.Percent < b.Percent) {
        WriteEntry(work_fd, k - 1, b);
        WriteEntry(work_fd, k, a);
        exchanged = true;
      }
    }
  }
  ::close(work_fd);
  ::close(user_fd);
  ::unlink(std::string(datafiles::kMatchFileName).c_str());
}

void BM_OldFindMatches(benchmark::State& state) {
  const std::int64_t users = state.range(0);
  EnterAsCaller(users);
  while (state.KeepRunning()) OldFindMatches(door::State().CurrentUser, users);
  state.SetBytesProcessed(state.iterations() * users *
                          static_cast<std::int64_t>(datafiles::kUserRecordSize));
}

using bench_support::UserCounts;

BENCHMARK(BM_PlainRead)->Apply(UserCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTouchingMatchBytes)
    ->Apply(UserCounts)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindMatches)->Apply(UserCounts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindOrCreateCaller)->Apply(UserCounts)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OldFindMatches)->Arg(2'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
