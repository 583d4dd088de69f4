// Lock files: open file description locks (F_OFD_*), which stay with the
// handle that took them whatever else the process opens and closes; and
// directory locks, flock(2) on the directory's own handle.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/host.h"

namespace dos {
namespace {

struct flock Region(short type, std::int64_t first, std::int64_t count) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(first);
  region.l_len = static_cast<off_t>(count);
  return region;
}

short TypeOf(LockFile::LockKind kind) {
  return kind == LockFile::LockKind::kShared ? F_RDLCK : F_WRLCK;
}

}  // namespace

LockFile::~LockFile() {
  if (fd_ >= 0) ::close(fd_);
}

int LockFile::TryOpen(std::string_view name) {
  Close();
  constexpr auto kOwnFile = OpenRule::kOwnFile;
  const int error = host::OpenFile(name, O_RDWR | O_CREAT, FileOperation::kOpen, kOwnFile, fd_);
  if (error != kAccessDenied) return error;
  return host::OpenFile(name, O_RDONLY, FileOperation::kOpen, kOwnFile, fd_);
}

int LockFile::Lock(std::int64_t first, std::int64_t count, LockKind kind) {
  if (fd_ < 0) return kFileNotOpen;
  struct flock region = Region(TypeOf(kind), first, count);
  if (host::Retry([&] { return ::fcntl(fd_, F_OFD_SETLKW, &region); }) != 0) {
    return ErrorFromErrno(errno, kAccessDenied);
  }
  return kOk;
}

int LockFile::TryLock(std::int64_t first, std::int64_t count, LockKind kind) {
  if (fd_ < 0) return kFileNotOpen;
  struct flock region = Region(TypeOf(kind), first, count);
  if (host::Retry([&] { return ::fcntl(fd_, F_OFD_SETLK, &region); }) == 0) return kOk;
  if (errno == EAGAIN || errno == EACCES) return kLockViolation;
  // A write lock on a handle opened for reading.
  if (errno == EBADF) return kAccessDenied;
  return ErrorFromErrno(errno, kAccessDenied);
}

bool LockFile::IsHeld(std::int64_t first, std::int64_t count, LockKind kind) const {
  if (fd_ < 0) return false;
  struct flock region = Region(TypeOf(kind), first, count);
  // A lock that cannot be asked about is taken as held: the asker then
  // leaves alone what it meant to change.
  if (host::Retry([&] { return ::fcntl(fd_, F_OFD_GETLK, &region); }) != 0) return true;
  return region.l_type != F_UNLCK;
}

void LockFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

DirectoryLock::~DirectoryLock() {
  Close();
}

int DirectoryLock::TryOpen(std::string_view directory) {
  Close();
  const std::string name(directory.empty() ? "." : directory);
  fd_ = host::Retry([&] { return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  if (fd_ >= 0) return kOk;
  return errno == ENOENT || errno == ENOTDIR ? kPathNotFound : ErrorFromErrno(errno, kAccessDenied);
}

namespace {

int FlockError(int host_errno) {
  if (host_errno == EWOULDBLOCK) return kLockViolation;
  if (host_errno == EBADF || host_errno == ENOLCK || host_errno == EOPNOTSUPP ||
      host_errno == EINVAL) {
    return kInvalidHandle;
  }
  return ErrorFromErrno(host_errno, kAccessDenied);
}

int Operation(LockFile::LockKind kind) {
  return kind == LockFile::LockKind::kShared ? LOCK_SH : LOCK_EX;
}

}  // namespace

int DirectoryLock::Lock(LockKind kind) {
  if (fd_ < 0) return kFileNotOpen;
  if (host::Retry([&] { return ::flock(fd_, Operation(kind)); }) == 0) return kOk;
  return FlockError(errno);
}

int DirectoryLock::TryLock(LockKind kind) {
  if (fd_ < 0) return kFileNotOpen;
  if (host::Retry([&] { return ::flock(fd_, Operation(kind) | LOCK_NB); }) == 0) return kOk;
  return FlockError(errno);
}

void DirectoryLock::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace dos
