// Record files: fixed-size records read through a read-ahead buffer and
// written whole, each record in one host write.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"
#include "platform/host/host.h"

namespace dos {
RecordFile::~RecordFile() {
  (void)host::Close(handle_);
}

int RecordFile::OpenWith(std::string_view name, std::size_t record_size, bool create, OpenRule rule,
                         bool truncate, bool read_only) {
  (void)host::Close(handle_);  // opening an open file closes it first, as Reset does
  DropReadBuffer();
  position_ = 0;
  if (record_size == 0) return kFileNotAssigned;
  const FileOperation operation = create ? FileOperation::kCreate : FileOperation::kOpen;
  host::OpenOptions options{.access = read_only ? host::Access::kRead : host::Access::kReadWrite};
  if (create) options.creation = truncate ? host::Creation::kTruncate : host::Creation::kCreate;
  if (const int error = internal::OpenFile(name, options, operation, rule, handle_)) return error;
  name_ = std::string(name);
  record_size_ = record_size;
  return kOk;
}

int RecordFile::TryOpen(std::string_view name, std::size_t record_size, OpenRule rule) {
  return OpenWith(name, record_size, /*create=*/false, rule);
}

void RecordFile::Open(std::string_view name, std::size_t record_size, std::source_location where) {
  if (const int error = TryOpen(name, record_size)) RunError(error, where);
}

int RecordFile::TryOpenRead(std::string_view name, std::size_t record_size, OpenRule rule) {
  return OpenWith(name, record_size, /*create=*/false, rule, false, /*read_only=*/true);
}

int RecordFile::TryCreate(std::string_view name, std::size_t record_size) {
  return OpenWith(name, record_size, /*create=*/true, OpenRule::kAnyFile, /*truncate=*/true);
}

void RecordFile::Create(std::string_view name, std::size_t record_size,
                        std::source_location where) {
  if (const int error = TryCreate(name, record_size)) RunError(error, where);
}

int RecordFile::TryOpenOrCreate(std::string_view name, std::size_t record_size, OpenRule rule) {
  return OpenWith(name, record_size, /*create=*/true, rule);
}

int RecordFile::TryCreateLocked(std::string_view name, std::size_t record_size) {
  for (;;) {
    // Not truncated yet: the holder of the lock may still be using it.
    if (const int error = OpenWith(name, record_size, /*create=*/true, OpenRule::kOwnFile)) {
      return error;
    }
    if (const int error = SetLock(false, LockKind::kExclusive, 0, 0, true)) {
      (void)host::Close(handle_);
      return error;
    }
    if (StillNamed()) break;
    (void)host::Close(handle_);  // erased by its last holder: ours is a new file
  }
  if (const int error = host::Truncate(handle_, 0)) {
    (void)host::Close(handle_);
    return error;
  }
  return kOk;
}

void RecordFile::CreateLocked(std::string_view name, std::size_t record_size,
                              std::source_location where) {
  if (const int error = TryCreateLocked(name, record_size)) RunError(error, where);
}

bool RecordFile::StillNamed() const {
  return IsOpen() && host::StillNamed(handle_, name_);
}

std::int64_t RecordFile::Size(std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  std::int64_t bytes = 0;
  if (const int error = host::SizeOf(handle_, bytes)) RunError(error, where);
  return bytes / static_cast<std::int64_t>(record_size_);
}

void RecordFile::Seek(std::int64_t record, std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (record < 0) RunError(kDiskReadError, where);
  position_ = record;
}

bool RecordFile::Eof(std::source_location where) {
  // Inside the read-ahead run the answer is known without asking the host,
  // which keeps a `while (!Eof())` scan at a few system calls per run.
  if (IsOpen() && position_ >= buffer_first_ && position_ < buffer_first_ + buffer_records_) {
    return false;
  }
  return position_ >= Size(where);
}

void RecordFile::DropReadBuffer() {
  buffer_first_ = 0;
  buffer_records_ = 0;
}

void RecordFile::Read(std::span<std::uint8_t> record, std::source_location where) {
  if (IsOpen() && record.size() != record_size_) RunError(kDiskReadError, where);
  const std::span<const std::uint8_t> run = ReadRun(1, where);
  std::memcpy(record.data(), run.data(), run.size());
}

std::span<const std::uint8_t> RecordFile::ReadRun(std::int64_t max_records,
                                                  std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (max_records < 1) RunError(kDiskReadError, where);
  if (const int fault = internal::FaultFor(FileOperation::kRead, name_)) RunError(fault, where);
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
  const std::int64_t offset = position_ * static_cast<std::int64_t>(record_size_);
  std::size_t filled = 0;
  while (filled < buffer_.size()) {
    std::size_t got = 0;
    const auto rest = std::span(buffer_).subspan(filled);
    const auto at = offset + static_cast<std::int64_t>(filled);
    if (const int error = host::ReadAt(handle_, at, rest, got)) RunError(error, where);
    if (got == 0) break;
    filled += got;
  }
  // Only whole records are records: a partial tail stays unread.
  buffer_first_ = position_;
  buffer_records_ = static_cast<std::int64_t>(filled / record_size_);
  if (buffer_records_ == 0) RunError(kDiskReadError, where);
}

int RecordFile::TryWrite(std::span<const std::uint8_t> record) {
  if (!IsOpen()) return kFileNotOpen;
  if (record.empty() || record.size() % record_size_ != 0) return kDiskWriteError;
  const auto records = static_cast<std::int64_t>(record.size() / record_size_);
  const std::int64_t offset = position_ * static_cast<std::int64_t>(record_size_);
  std::size_t partial = 0;
  if (const int fault = internal::FaultFor(FileOperation::kWrite, name_, &partial)) {
    // A full disk takes what fits and refuses the rest.
    if (partial > 0) {
      const auto count = std::min(partial, record.size());
      std::size_t written = 0;
      if (host::WriteAt(handle_, offset, record.first(count), written) == kOk) CutToWholeRecords();
    }
    DropReadBuffer();
    return fault;
  }
  // The whole record goes in one call, so a crash never leaves it half old,
  // half new. A short write means the disk is full; the retry reports it.
  std::size_t written = 0;
  while (written < record.size()) {
    std::size_t done = 0;
    const auto at = offset + static_cast<std::int64_t>(written);
    if (const int error = host::WriteAt(handle_, at, record.subspan(written), done)) {
      CutToWholeRecords();
      DropReadBuffer();
      return error;
    }
    written += done;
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
  std::int64_t size = 0;
  if (host::SizeOf(handle_, size) != kOk) return;
  const auto whole = size - size % static_cast<std::int64_t>(record_size_);
  // When the cut fails too the tail stays; readers take whole records only.
  if (whole != size) (void)host::Truncate(handle_, whole);
}

int RecordFile::SetLock(bool unlock, LockKind kind, std::int64_t first_record, std::int64_t count,
                        bool wait) {
  const auto size = static_cast<std::int64_t>(record_size_);
  if (unlock) return host::UnlockRecords(handle_, first_record * size, count * size);
  const host::LockKind host_kind =
      kind == LockKind::kShared ? host::LockKind::kShared : host::LockKind::kExclusive;
  return host::LockRecords(handle_, first_record * size, count * size, host_kind, wait);
}

void RecordFile::Lock(std::int64_t first_record, std::int64_t count, LockKind kind,
                      std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (const int error = SetLock(false, kind, first_record, count, true)) RunError(error, where);
  // Whoever held the lock may have changed the records we hold a copy of.
  DropReadBuffer();
}

bool RecordFile::TryLock(std::int64_t first_record, std::int64_t count, LockKind kind,
                         std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (const int error = SetLock(false, kind, first_record, count, false)) {
    if (error == kLockViolation) return false;
    RunError(error, where);
  }
  DropReadBuffer();
  return true;
}

void RecordFile::Unlock(std::int64_t first_record, std::int64_t count, std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (const int error = SetLock(true, LockKind::kShared, first_record, count, false)) {
    RunError(error, where);
  }
}

void RecordFile::Close(std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  DropReadBuffer();
  const int fault = internal::FaultFor(FileOperation::kClose, name_);
  const int error = host::Close(handle_);
  if (fault != kOk) RunError(fault, where);
  if (error != kOk) RunError(error, where);
}

int RecordFile::TryErase(std::string_view name) {
  if (const int fault = internal::FaultFor(FileOperation::kErase, name)) return fault;
  return host::Erase(name);
}

void RecordFile::Erase(std::string_view name, std::source_location where) {
  if (const int error = TryErase(name)) RunError(error, where);
}

}  // namespace dos
