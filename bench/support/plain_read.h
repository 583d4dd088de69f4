// The baseline that the benchmarks of whole-file work report against: the
// file read front to back, one read() at a time into one reused buffer.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace bench_support {

inline double PlainReadSeconds(const std::filesystem::path& path, std::vector<char>& block) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::uint64_t sum = 0;
  while (::read(fd, block.data(), block.size()) > 0) sum += block[0];
  ::close(fd);
  benchmark::DoNotOptimize(sum);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace bench_support
