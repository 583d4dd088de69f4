// Byte streams: files, devices and pipes read to their end or written in
// order, with plain read(2) and write(2), which a pipe or a terminal takes
// where pread and pwrite fail. A wait on a pipe gives up once a signal is
// noted, so that the program can act on it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/host.h"

namespace dos {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;
constexpr int kNameAttempts = 64;

// A suffix nobody can guess ahead of the run: a name planted in advance
// would only cost another attempt, but a guessed one costs each attempt.
std::string RandomSuffix() {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device source;
  std::string suffix;
  for (int i = 0; i < 10; ++i) suffix += kDigits[source() % (sizeof kDigits - 1)];
  return suffix;
}

// A write this large is of a big file written in order, which is committed
// at its end: it goes to the disk as it is written, so that the commit has
// little left to wait for and the pages do not pile up in memory.
constexpr std::size_t kWriteBackPiece = 1 << 20;

void StartWritingBack(int fd, std::size_t just_written) {
  if (just_written < kWriteBackPiece) return;
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  // A pipe or a device has no place in a file.
  if (end < static_cast<off_t>(just_written)) return;
  const auto length = static_cast<off_t>(just_written);
  (void)::sync_file_range(fd, end - length, length, SYNC_FILE_RANGE_WRITE);
}

}  // namespace

ByteStream::~ByteStream() {
  if (fd_ >= 0 && owned_) ::close(fd_);
}

int ByteStream::TryOpenRead(std::string_view name) {
  return OpenWith(name, O_RDONLY);
}

int ByteStream::TryOpenWrite(std::string_view name) {
  return OpenWith(name, O_WRONLY);
}

int ByteStream::OpenWith(std::string_view name, int flags) {
  Close();
  if (const int error = host::OpenFile(name, flags | O_NOCTTY, FileOperation::kOpen,
                                       OpenRule::kAnyFile, fd_, true)) {
    return error;
  }
  owned_ = true;
  name_ = fault_name_ = std::string(name);
  return kOk;
}

void ByteStream::UseStandardInput() {
  Close();
  fd_ = STDIN_FILENO;
  owned_ = false;
  name_ = fault_name_ = "-";
}

void ByteStream::UseStandardOutput() {
  Close();
  fd_ = STDOUT_FILENO;
  owned_ = false;
  name_ = fault_name_ = "-";
}

int ByteStream::TryCreateBeside(std::string_view name) {
  Close();
  const std::string target(name);
  if (const int fault = host::FaultFor(FileOperation::kCreate, target)) return fault;
  struct stat existing {};
  const bool replaces = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    const std::string temporary = target + ".new-" + RandomSuffix();
    const int opened = host::Retry([&] {
      return ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    });
    if (opened < 0) {
      if (errno == EEXIST) continue;
      return host::OpenError(errno, temporary);
    }
    // The old file's permissions: a user file the doors' group may write
    // stays theirs to write.
    if (replaces) (void)::fchmod(opened, existing.st_mode & 0777);
    fd_ = opened;
    owned_ = true;
    name_ = temporary;
    fault_name_ = target;
    return kOk;
  }
  return kAccessDenied;
}

int ByteStream::Read(std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  if (fd_ < 0) return kFileNotOpen;
  if (const int fault = host::FaultFor(FileOperation::kRead, fault_name_)) return fault;
  const ssize_t done =
      host::RetryUntilStopped([&] { return ::read(fd_, bytes.data(), bytes.size()); });
  if (done < 0) return ErrorFromErrno(errno, kDiskReadError);
  got = static_cast<std::size_t>(done);
  return kOk;
}

int ByteStream::ReadAll(std::vector<std::uint8_t>& bytes) {
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kReadPiece);
    std::size_t got = 0;
    const int error = Read(std::span(bytes).subspan(at), got);
    bytes.resize(at + got);
    if (error != kOk) return error;
    if (got == 0) return kOk;
  }
}

int ByteStream::Write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0) return kFileNotOpen;
  std::size_t partial = 0;
  if (const int fault = host::FaultFor(FileOperation::kWrite, fault_name_, &partial)) {
    // A full disk takes what fits and refuses the rest.
    if (partial > 0) (void)!::write(fd_, bytes.data(), std::min(partial, bytes.size()));
    return fault;
  }
  for (std::size_t written = 0; written < bytes.size();) {
    const ssize_t done = host::RetryUntilStopped(
        [&] { return ::write(fd_, bytes.data() + written, bytes.size() - written); });
    if (done < 0) return ErrorFromErrno(errno, kDiskWriteError);
    written += static_cast<std::size_t>(done);
  }
  StartWritingBack(fd_, bytes.size());
  return kOk;
}

int ByteStream::Commit() {
  if (fd_ < 0) return kFileNotOpen;
  if (host::Retry([&] { return ::fsync(fd_); }) == 0) return kOk;
  // A pipe, a terminal or a device has no disk to commit to.
  if (errno == EINVAL || errno == EROFS) return kOk;
  return ErrorFromErrno(errno, kDiskWriteError);
}

int ByteStream::Close() {
  if (fd_ < 0) return kOk;
  const int fd = fd_;
  const bool owned = owned_;
  fd_ = -1;
  owned_ = false;
  const int fault = host::FaultFor(FileOperation::kClose, fault_name_);
  if (owned && ::close(fd) != 0 && fault == kOk) return ErrorFromErrno(errno, kDiskWriteError);
  return fault;
}

}  // namespace dos
