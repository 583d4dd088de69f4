// The statistics bulletin on generated user files, beside a plain sequential
// read of the same file in the same run: the user file opened and locked as
// morvanti-pack bulletin does it, every record counted and both bulletins
// written out as text, with the counter vs_plain_read, its time over that of
// a plain read made in each of its iterations.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench/support/plain_read.h"
#include "bench/support/user_counts.h"
#include "bench/support/user_file.h"
#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"
#include "tools/pack/pack.h"

namespace {

using Clock = std::chrono::steady_clock;

// MORVANTI.USR with `users` records, men and women, one in ten who has not
// answered, kept between runs.
std::filesystem::path UserFile(std::int64_t users) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("morvanti-bulletin-bench-" + std::to_string(users));
  std::filesystem::create_directories(dir);
  auto file = dir / datafiles::kUserFileName;
  if (bench_support::HoldsUsers(file, users)) return file;
  std::mt19937 random(static_cast<std::uint32_t>(users));
  benchmark::DoNotOptimize(
      bench_support::WriteUserFile(file, users, [&](std::int64_t i, datafiles::UserRecord& user) {
        user.Name.Assign("USER" + std::to_string(i));
        user.Male = static_cast<std::uint8_t>(random() % 2);
        user.Answers.Assign(random() % 10 != 0 ? bench_support::RandomAnswers(random, 8) : "");
        user.Info[0].Assign("Generated for the benchmark");
      }));
  return file;
}

// The baseline: the whole file read front to back, one read() at a time into
// one reused buffer as large as the record files' read-ahead.
using bench_support::PlainReadSeconds;

std::size_t Bulletins(const std::filesystem::path& path,
                      const question_pack::QuestionFiles& questions) {
  question_pack::UserStatistics statistics;
  dos::RecordFile users;
  users.Open(path.string(), datafiles::kUserRecordSize);
  users.Lock(0, 0, dos::RecordFile::LockKind::kShared);
  question_pack::CountUserFile(users, statistics);
  users.Close();
  return question_pack::WriteBulletin(statistics, questions, "2026-12-24", false).size() +
         question_pack::WriteBulletin(statistics, questions, "2026-12-24", true).size();
}

void BM_PlainRead(benchmark::State& state) {
  const auto path = UserFile(state.range(0));
  std::vector<char> block(dos::RecordFile::kReadAheadBytes);
  while (state.KeepRunning()) PlainReadSeconds(path, block);
  state.SetBytesProcessed(state.iterations() * state.range(0) *
                          static_cast<std::int64_t>(datafiles::kUserRecordSize));
}

void BM_Bulletin(benchmark::State& state) {
  const auto path = UserFile(state.range(0));
  question_pack::QuestionFiles questions;
  for (auto& question : questions.choice) {
    question.Question.Assign("A question of the benchmark, long enough to be cut at the width");
    for (int c = 0; c < 8; ++c) question.Choices[c].Assign("A choice of the benchmark");
  }
  std::vector<char> block(dos::RecordFile::kReadAheadBytes);
  double bulletin_seconds = 0;
  double read_seconds = 0;
  while (state.KeepRunning()) {
    read_seconds += PlainReadSeconds(path, block);
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(Bulletins(path, questions));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    bulletin_seconds += seconds;
    state.SetIterationTime(seconds);
  }
  state.counters["vs_plain_read"] = bulletin_seconds / read_seconds;
  state.SetBytesProcessed(state.iterations() * state.range(0) *
                          static_cast<std::int64_t>(datafiles::kUserRecordSize));
}

using bench_support::UserCounts;

// The layout of the counters in memory changes from one process to the
// next, so run it a few times.
BENCHMARK(BM_PlainRead)->Apply(UserCounts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Bulletin)->Apply(UserCounts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
