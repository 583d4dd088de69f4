// Record files: fixed-size records read through a read-ahead buffer and
// written whole, each record in one host write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/host.h"

namespace dos {
RecordFile::~RecordFile() {
  if (fd_ >= 0) ::close(fd_);
}

int RecordFile::OpenWith(std::string_view name, std::size_t record_size, int flags, OpenRule rule) {
  if (fd_ >= 0) {  // opening an open file closes it first, as Reset does
    ::close(fd_);
    fd_ = -1;
  }
  DropReadBuffer();
  position_ = 0;
  if (record_size == 0) return kFileNotAssigned;
  const FileOperation operation =
      (flags & O_CREAT) != 0 ? FileOperation::kCreate : FileOperation::kOpen;
  if (const int error = host::OpenFile(name, flags, operation, rule, fd_)) return error;
  name_ = std::string(name);
  record_size_ = record_size;
  return kOk;
}

int RecordFile::TryOpen(std::string_view name, std::size_t record_size, OpenRule rule) {
  return OpenWith(name, record_size, O_RDWR, rule);
}

void RecordFile::Open(std::string_view name, std::size_t record_size, std::source_location where) {
  if (const int error = TryOpen(name, record_size)) RunError(error, where);
}

int RecordFile::TryOpenRead(std::string_view name, std::size_t record_size, OpenRule rule) {
  return OpenWith(name, record_size, O_RDONLY, rule);
}

int RecordFile::TryCreate(std::string_view name, std::size_t record_size) {
  return OpenWith(name, record_size, O_RDWR | O_CREAT | O_TRUNC, OpenRule::kAnyFile);
}

void RecordFile::Create(std::string_view name, std::size_t record_size,
                        std::source_location where) {
  if (const int error = TryCreate(name, record_size)) RunError(error, where);
}

int RecordFile::TryOpenOrCreate(std::string_view name, std::size_t record_size, OpenRule rule) {
  return OpenWith(name, record_size, O_RDWR | O_CREAT, rule);
}

int RecordFile::TryCreateLocked(std::string_view name, std::size_t record_size) {
  for (;;) {
    // Not truncated yet: the holder of the lock may still be using it.
    if (const int error = OpenWith(name, record_size, O_RDWR | O_CREAT, OpenRule::kOwnFile)) {
      return error;
    }
    if (const int error = SetLock(F_WRLCK, 0, 0, true)) {
      ::close(fd_);
      fd_ = -1;
      return error;
    }
    if (StillNamed()) break;
    ::close(fd_);  // erased by its last holder: ours is a new file
    fd_ = -1;
  }
  if (::ftruncate(fd_, 0) != 0) {
    const int error = ErrorFromErrno(errno, kDiskWriteError);
    ::close(fd_);
    fd_ = -1;
    return error;
  }
  return kOk;
}

void RecordFile::CreateLocked(std::string_view name, std::size_t record_size,
                              std::source_location where) {
  if (const int error = TryCreateLocked(name, record_size)) RunError(error, where);
}

bool RecordFile::StillNamed() const {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd_, &held) == 0 && ::lstat(name_.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::int64_t RecordFile::Size(std::source_location where) {
  if (fd_ < 0) RunError(kFileNotOpen, where);
  struct stat info {};
  if (fstat(fd_, &info) != 0) RunError(ErrorFromErrno(errno, kDiskReadError), where);
  return static_cast<std::int64_t>(info.st_size) / static_cast<std::int64_t>(record_size_);
}

void RecordFile::Seek(std::int64_t record, std::source_location where) {
  if (fd_ < 0) RunError(kFileNotOpen, where);
  if (record < 0) RunError(kDiskReadError, where);
  position_ = record;
}

bool RecordFile::Eof(std::source_location where) {
  // Inside the read-ahead run the answer is known without asking the host,
  // which keeps a `while (!Eof())` scan at a few system calls per run.
  if (fd_ >= 0 && position_ >= buffer_first_ && position_ < buffer_first_ + buffer_records_) {
    return false;
  }
  return position_ >= Size(where);
}

void RecordFile::DropReadBuffer() {
  buffer_first_ = 0;
  buffer_records_ = 0;
}

void RecordFile::Read(std::span<std::uint8_t> record, std::source_location where) {
  if (fd_ >= 0 && record.size() != record_size_) RunError(kDiskReadError, where);
  const std::span<const std::uint8_t> run = ReadRun(1, where);
  std::memcpy(record.data(), run.data(), run.size());
}

std::span<const std::uint8_t> RecordFile::ReadRun(std::int64_t max_records,
                                                  std::source_location where) {
  if (fd_ < 0) RunError(kFileNotOpen, where);
  if (max_records < 1) RunError(kDiskReadError, where);
  if (const int fault = host::FaultFor(FileOperation::kRead, name_)) RunError(fault, where);
  if (position_ < buffer_first_ || position_ >= buffer_first_ + buffer_records_) {
    FillReadBuffer(where);
  }
  const auto index = static_cast<std::size_t>(position_ - buffer_first_);
  const std::int64_t records = std::min(max_records, buffer_first_ + buffer_records_ - position_);
  position_ += records;
  return {buffer_.data() + index * record_size_, static_cast<std::size_t>(records) * record_size_};
}

// Whole records from the current position on, as many as the buffer holds.
void RecordFile::FillReadBuffer(std::source_location where) {
  const std::size_t capacity = std::max<std::size_t>(1, kReadAheadBytes / record_size_);
  buffer_.resize(capacity * record_size_);
  DropReadBuffer();
  const auto offset = static_cast<off_t>(position_ * static_cast<std::int64_t>(record_size_));
  std::size_t filled = 0;
  while (filled < buffer_.size()) {
    const ssize_t got = host::Retry([&] {
      return ::pread(fd_, buffer_.data() + filled, buffer_.size() - filled,
                     offset + static_cast<off_t>(filled));
    });
    if (got < 0) RunError(ErrorFromErrno(errno, kDiskReadError), where);
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  // Only whole records are records: a partial tail stays unread.
  buffer_first_ = position_;
  buffer_records_ = static_cast<std::int64_t>(filled / record_size_);
  if (buffer_records_ == 0) RunError(kDiskReadError, where);
}

int RecordFile::TryWrite(std::span<const std::uint8_t> record) {
  if (fd_ < 0) return kFileNotOpen;
  if (record.empty() || record.size() % record_size_ != 0) return kDiskWriteError;
  const auto records = static_cast<std::int64_t>(record.size() / record_size_);
  const auto offset = static_cast<off_t>(position_ * static_cast<std::int64_t>(record_size_));
  std::size_t partial = 0;
  if (const int fault = host::FaultFor(FileOperation::kWrite, name_, &partial)) {
    // A full disk takes what fits and refuses the rest.
    if (partial > 0) {
      const auto count = std::min(partial, record.size());
      if (::pwrite(fd_, record.data(), count, offset) >= 0) CutToWholeRecords();
    }
    DropReadBuffer();
    return fault;
  }
  // The whole record goes in one call, so a crash never leaves it half old,
  // half new. A short write means the disk is full; the retry reports it.
  std::size_t written = 0;
  while (written < record.size()) {
    const ssize_t done = host::Retry([&] {
      return ::pwrite(fd_, record.data() + written, record.size() - written,
                      offset + static_cast<off_t>(written));
    });
    if (done < 0) {
      const int error = ErrorFromErrno(errno, kDiskWriteError);
      CutToWholeRecords();
      DropReadBuffer();
      return error;
    }
    written += static_cast<std::size_t>(done);
  }
  if (records > 1) {
    DropReadBuffer();
  } else if (position_ >= buffer_first_ && position_ < buffer_first_ + buffer_records_) {
    const auto index = static_cast<std::size_t>(position_ - buffer_first_);
    std::memcpy(buffer_.data() + index * record_size_, record.data(), record_size_);
  }
  position_ += records;
  return kOk;
}

void RecordFile::Write(std::span<const std::uint8_t> record, std::source_location where) {
  if (const int error = TryWrite(record)) RunError(error, where);
}

// A record's bytes are either all there or not there at all: a partial
// record left by a failed append would put the next append out of step.
void RecordFile::CutToWholeRecords() {
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return;
  const auto size = static_cast<std::int64_t>(info.st_size);
  const auto whole = size - size % static_cast<std::int64_t>(record_size_);
  // When the cut fails too the tail stays; readers take whole records only.
  if (whole != size && ::ftruncate(fd_, static_cast<off_t>(whole)) != 0) return;
}

int RecordFile::SetLock(short type, std::int64_t first_record, std::int64_t count, bool wait) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(first_record * static_cast<std::int64_t>(record_size_));
  region.l_len = static_cast<off_t>(count * static_cast<std::int64_t>(record_size_));
  const int command = wait ? F_SETLKW : F_SETLK;
  if (host::Retry([&] { return ::fcntl(fd_, command, &region); }) != 0) {
    return ErrorFromErrno(errno, kAccessDenied);
  }
  return kOk;
}

void RecordFile::Lock(std::int64_t first_record, std::int64_t count, LockKind kind,
                      std::source_location where) {
  if (fd_ < 0) RunError(kFileNotOpen, where);
  const short type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  if (const int error = SetLock(type, first_record, count, true)) RunError(error, where);
  // Whoever held the lock may have changed the records we hold a copy of.
  DropReadBuffer();
}

bool RecordFile::TryLock(std::int64_t first_record, std::int64_t count, LockKind kind,
                         std::source_location where) {
  if (fd_ < 0) RunError(kFileNotOpen, where);
  const short type = kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
  if (const int error = SetLock(type, first_record, count, false)) {
    if (errno == EAGAIN || errno == EACCES) return false;
    RunError(error, where);
  }
  DropReadBuffer();
  return true;
}

void RecordFile::Unlock(std::int64_t first_record, std::int64_t count, std::source_location where) {
  if (fd_ < 0) RunError(kFileNotOpen, where);
  if (const int error = SetLock(F_UNLCK, first_record, count, false)) RunError(error, where);
}

void RecordFile::Close(std::source_location where) {
  if (fd_ < 0) RunError(kFileNotOpen, where);
  const int fd = fd_;
  fd_ = -1;
  DropReadBuffer();
  const int fault = host::FaultFor(FileOperation::kClose, name_);
  if (::close(fd) != 0 && fault == kOk) RunError(ErrorFromErrno(errno, kDiskWriteError), where);
  if (fault != kOk) RunError(fault, where);
}

int RecordFile::TryErase(std::string_view name) {
  if (const int fault = host::FaultFor(FileOperation::kErase, name)) return fault;
  const std::string path(name);
  if (::unlink(path.c_str()) == 0) return kOk;
  return host::OpenError(errno, name);
}

void RecordFile::Erase(std::string_view name, std::source_location where) {
  if (const int error = TryErase(name)) RunError(error, where);
}

}  // namespace dos
