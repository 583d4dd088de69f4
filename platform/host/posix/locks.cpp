// Locks on a POSIX host: the process's record locks (F_SETLK), open file
// description locks (F_OFD_*), which stay with the handle that took them
// whatever else the process opens and closes, and flock(2) on a directory's
// own handle.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/host/host.h"
#include "platform/host/posix/posix.h"

namespace host {
namespace {

using posix::ErrorFromErrno;
using posix::Fd;
using posix::Retry;

struct flock Region(short type, std::int64_t first, std::int64_t bytes) {
  struct flock region {};
  region.l_type = type;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(first);
  region.l_len = static_cast<off_t>(bytes);
  return region;
}

short TypeOf(LockKind kind) {
  return kind == LockKind::kShared ? F_RDLCK : F_WRLCK;
}

enum class BadHandle { kInvalid, kDenied };

int SetLock(Handle handle, int command, struct flock region, BadHandle bad_handle) {
  if (Retry([&] { return ::fcntl(Fd(handle), command, &region); }) == 0) return dos::kOk;
  if (errno == EAGAIN || errno == EACCES) return dos::kLockViolation;
  // A write lock on a handle opened for reading, where the asker tells it
  // apart from a handle that is no file.
  if (errno == EBADF && bad_handle == BadHandle::kDenied) return dos::kAccessDenied;
  return ErrorFromErrno(errno, dos::kAccessDenied);
}

}  // namespace

int LockRecords(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind, bool wait) {
  return SetLock(handle, wait ? F_SETLKW : F_SETLK, Region(TypeOf(kind), first, bytes),
                 BadHandle::kInvalid);
}

int UnlockRecords(Handle handle, std::int64_t first, std::int64_t bytes) {
  return SetLock(handle, F_SETLK, Region(F_UNLCK, first, bytes), BadHandle::kInvalid);
}

int LockHandleRegion(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind,
                     bool wait) {
  return SetLock(handle, wait ? F_OFD_SETLKW : F_OFD_SETLK, Region(TypeOf(kind), first, bytes),
                 wait ? BadHandle::kInvalid : BadHandle::kDenied);
}

bool HandleRegionHeld(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind) {
  struct flock region = Region(TypeOf(kind), first, bytes);
  if (Retry([&] { return ::fcntl(Fd(handle), F_OFD_GETLK, &region); }) != 0) return true;
  return region.l_type != F_UNLCK;
}

int OpenDirectory(std::string_view path, Handle& handle) {
  const std::string name(path.empty() ? "." : path);
  const int fd = Retry([&] { return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  handle = posix::FromFd(fd);
  if (fd >= 0) return dos::kOk;
  return errno == ENOENT || errno == ENOTDIR ? dos::kPathNotFound
                                             : ErrorFromErrno(errno, dos::kAccessDenied);
}

int LockDirectory(Handle handle, LockKind kind, bool wait) {
  const int operation = (kind == LockKind::kShared ? LOCK_SH : LOCK_EX) | (wait ? 0 : LOCK_NB);
  if (Retry([&] { return ::flock(Fd(handle), operation); }) == 0) return dos::kOk;
  if (errno == EWOULDBLOCK) return dos::kLockViolation;
  // NFS emulates these locks by record locks, which need a file open for
  // writing.
  if (errno == EBADF || errno == ENOLCK || errno == EOPNOTSUPP || errno == EINVAL) {
    return dos::kInvalidHandle;
  }
  return ErrorFromErrno(errno, dos::kAccessDenied);
}

}  // namespace host
