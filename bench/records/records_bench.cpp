// A scan of 100,000 user records, the way matching reads MORVANTI.USR,
// against the cheapest way to get the same bytes (one read() of the whole
// file) and the dearest (one host read per record). Compare within a run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"
#include "platform/dos/dos.h"

namespace {

constexpr int kUsers = 100'000;

const std::string& UserFile() {
  static const std::string path = [] {
    const auto file = std::filesystem::temp_directory_path() /
                      ("records_bench_" + std::to_string(getpid()) + ".usr");
    dos::RecordFile users;
    users.Create(file.string(), datafiles::kUserRecordSize);
    datafiles::UserRecord user;
    user.Answers = std::string(100, 'A');
    for (int i = 0; i < kUsers; ++i) {
      user.Name = "User " + std::to_string(i);
      user.UserNumber = static_cast<std::int16_t>(i);
      datafiles::WriteRecord(users, user);
    }
    users.Close();
    return file.string();
  }();
  return path;
}

void PlainReadOfTheWholeFile(benchmark::State& state) {
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kUsers) * datafiles::kUserRecordSize);
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    const int fd = open(UserFile().c_str(), O_RDONLY);
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}

void OneHostReadPerRecord(benchmark::State& state) {
  std::array<std::uint8_t, datafiles::kUserRecordSize> bytes;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    const int fd = open(UserFile().c_str(), O_RDONLY);
    for (int i = 0; i < kUsers; ++i) {
      benchmark::DoNotOptimize(pread(fd, bytes.data(), bytes.size(),
                                     static_cast<off_t>(i) * datafiles::kUserRecordSize));
    }
    close(fd);
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}

void RecordFileScan(benchmark::State& state) {
  std::array<std::uint8_t, datafiles::kUserRecordSize> bytes;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    dos::RecordFile users;
    users.Open(UserFile(), datafiles::kUserRecordSize);
    while (!users.Eof()) users.Read(bytes);
    users.Close();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}

void RecordFileScanDecoded(benchmark::State& state) {
  datafiles::UserRecord user;
  for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
    dos::RecordFile users;
    users.Open(UserFile(), datafiles::kUserRecordSize);
    while (!users.Eof()) datafiles::ReadRecord(users, user);
    users.Close();
    benchmark::DoNotOptimize(user.Name.length);
  }
  state.SetItemsProcessed(state.iterations() * kUsers);
}

BENCHMARK(PlainReadOfTheWholeFile)->Unit(benchmark::kMillisecond);
BENCHMARK(OneHostReadPerRecord)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordFileScan)->Unit(benchmark::kMillisecond);
BENCHMARK(RecordFileScanDecoded)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(UserFile());
  return 0;
}
