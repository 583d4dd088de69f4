// The sizes of the benchmarks over generated user files: 10,000 and 100,000
// users, which run by hand in a minute or two, or the one count given in
// MORVANTI_BENCH_USERS (e.g. 1000000 for the figures of a large BBS).
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace bench_support {

inline void UserCounts(benchmark::internal::Benchmark* benchmark) {
  const char* given = std::getenv("MORVANTI_BENCH_USERS");  // NOLINT(concurrency-mt-unsafe)
  if (given != nullptr && std::atoll(given) > 0) {
    benchmark->Arg(std::atoll(given));
    return;
  }
  benchmark->Arg(10'000)->Arg(100'000);
}

}  // namespace bench_support
