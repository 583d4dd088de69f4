// Generated user files for the benchmarks: the records written in large
// writes, and one file kept between runs, since making 1.3 GB takes longer
// than measuring it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "datafiles/datafiles.h"

namespace bench_support {

// Whether `file` holds exactly `users` records, as an earlier run left it.
inline bool HoldsUsers(const std::filesystem::path& file, std::int64_t users) {
  std::error_code ignored;
  return std::filesystem::file_size(file, ignored) ==
         static_cast<std::uintmax_t>(users) * datafiles::kUserRecordSize;
}

// A whole answer string: letters among the first `letters`, Y or N, 1 to 5.
inline std::string RandomAnswers(std::mt19937& random, int letters) {
  std::string answers;
  for (int p = 0; p < 60; ++p) answers += static_cast<char>('A' + random() % letters);
  for (int p = 0; p < 20; ++p) answers += random() % 2 != 0 ? 'Y' : 'N';
  for (int p = 0; p < 20; ++p) answers += static_cast<char>('1' + random() % 5);
  return answers;
}

// Writes `users` records to `file`, record i as fill(i, record) leaves it
// (the record keeps what the last call put there); false when a write fails.
template <typename Fill>
bool WriteUserFile(const std::filesystem::path& file, std::int64_t users, Fill fill) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool written = true;
  std::vector<std::uint8_t> bytes;
  datafiles::UserRecord user;
  for (std::int64_t i = 0; i < users && written; ++i) {
    fill(i, user);
    const std::size_t at = bytes.size();
    bytes.resize(at + datafiles::kUserRecordSize);
    datafiles::Encode(user, std::span<std::uint8_t, datafiles::kUserRecordSize>(
                                bytes.data() + at, datafiles::kUserRecordSize));
    if (bytes.size() >= (1U << 22) || i == users - 1) {
      written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      bytes.clear();
    }
  }
  return ::close(fd) == 0 && written;
}

}  // namespace bench_support
