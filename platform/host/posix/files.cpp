// Files, directories and the names in them, on a POSIX host.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/host/host.h"
#include "platform/host/posix/posix.h"

namespace host {
namespace posix {

int ErrorFromErrno(int host_errno, int fallback) {
  switch (host_errno) {
    case ENOENT:
      return dos::kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return dos::kPathNotFound;
    case EMFILE:
    case ENFILE:
      return dos::kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return dos::kAccessDenied;
    case EBADF:
      return dos::kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return dos::kDiskWriteError;
    default:
      return fallback;
  }
}

int OpenError(int host_errno, std::string_view path) {
  if (host_errno == ENOENT) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos && slash != 0) {
      struct stat info {};
      const std::string directory(path.substr(0, slash));
      if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return dos::kPathNotFound;
      }
    }
  }
  return ErrorFromErrno(host_errno, dos::kAccessDenied);
}

}  // namespace posix

using posix::ErrorFromErrno;
using posix::Fd;
using posix::FromFd;
using posix::Retry;
using posix::RetryUnless;

namespace {

int FlagsOf(const OpenOptions& options) {
  int flags = O_CLOEXEC | O_NOCTTY;
  switch (options.access) {
    case Access::kRead:
      flags |= O_RDONLY;
      break;
    case Access::kWrite:
      flags |= O_WRONLY;
      break;
    case Access::kReadWrite:
      flags |= O_RDWR;
      break;
  }
  switch (options.creation) {
    case Creation::kExisting:
      break;
    case Creation::kCreate:
      flags |= O_CREAT;
      break;
    case Creation::kTruncate:
      flags |= O_CREAT | O_TRUNC;
      break;
    case Creation::kNew:
      flags |= O_CREAT | O_EXCL | O_NOFOLLOW;
      break;
  }
  if (options.append) flags |= O_APPEND;
  // A name that must not be a link is never followed to a link's target,
  // and a pipe or a device planted under a name that must be a regular
  // file does not hold the open up: it is opened only to be looked at and
  // refused.
  if (options.rule == NameRule::kNoLink) flags |= O_NOFOLLOW;
  if (options.rule != NameRule::kAny) flags |= O_NONBLOCK;
  return flags;
}

// Opens a FIFO for writing without waiting in the open itself: with no
// reader yet the open fails (ENXIO), and it is tried again every 50 ms
// until a reader comes or `stop` is readable (EINTR, as for a signal that
// ends a waiting open). Anything else is opened as it stands.
int OpenForWritingUntil(const std::string& name, int flags, Handle stop) {
  for (;;) {
    const int opened = ::open(name.c_str(), flags | O_NONBLOCK, 0666);
    if (opened >= 0) {
      if ((flags & O_NONBLOCK) == 0) {
        (void)::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
      }
      return opened;
    }
    const int open_error = errno;
    struct stat info {};
    if (open_error != ENXIO || ::stat(name.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
      errno = open_error;
      return -1;
    }
    Watch watch{.handle = stop, .read = true};
    const int ready = WaitFor({&watch, 1}, 50);
    if (ready > 0 || ready == kInterrupted) {
      errno = EINTR;
      return -1;
    }
  }
}

}  // namespace

int Open(std::string_view path, const OpenOptions& options, Handle& handle) {
  handle = Handle();
  const std::string name(path);
  const bool watch_stop =
      options.interruptible && options.stop.IsOpen() && options.access != Access::kRead;
  const int opened = RetryUnless(options.interruptible, [&] {
    return watch_stop ? OpenForWritingUntil(name, FlagsOf(options), options.stop)
                      : ::open(name.c_str(), FlagsOf(options), 0666);
  });
  if (opened < 0) {
    if (errno == EINTR) return kInterrupted;
    if (options.rule == NameRule::kNoLink && errno == ELOOP) return dos::kAccessDenied;
    return posix::OpenError(errno, path);
  }
  struct stat info {};
  const bool regular_only = options.rule != NameRule::kAny;
  const bool looked = fstat(opened, &info) == 0;
  const bool refused =
      looked && (S_ISDIR(info.st_mode) || (regular_only && !S_ISREG(info.st_mode)));
  if (refused || (regular_only && !looked)) {
    ::close(opened);
    return dos::kAccessDenied;
  }
  if (regular_only) (void)::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  handle = FromFd(opened);
  return dos::kOk;
}

int Close(Handle& handle) {
  if (!handle.IsOpen()) return dos::kOk;
  const int fd = Fd(handle);
  handle = Handle();
  if (::close(fd) != 0) return ErrorFromErrno(errno, dos::kDiskWriteError);
  return dos::kOk;
}

Handle StandardInput() {
  return FromFd(STDIN_FILENO);
}
Handle StandardOutput() {
  return FromFd(STDOUT_FILENO);
}
Handle StandardError() {
  return FromFd(STDERR_FILENO);
}

std::string ProgramShortName() {
  return program_invocation_short_name;  // glibc's: argv[0] without its directory
}

int Read(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got, bool interruptible) {
  return posix::Counted(
      RetryUnless(interruptible, [&] { return ::read(Fd(handle), bytes.data(), bytes.size()); }),
      got, dos::kDiskReadError);
}

int Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& written,
          bool interruptible) {
  return posix::Counted(
      RetryUnless(interruptible, [&] { return ::write(Fd(handle), bytes.data(), bytes.size()); }),
      written, dos::kDiskWriteError);
}

int ReadAt(Handle handle, std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  return posix::Counted(Retry([&] {
                          return ::pread(Fd(handle), bytes.data(), bytes.size(),
                                         static_cast<off_t>(offset));
                        }),
                        got, dos::kDiskReadError);
}

int WriteAt(Handle handle, std::int64_t offset, std::span<const std::uint8_t> bytes,
            std::size_t& written) {
  return posix::Counted(Retry([&] {
                          return ::pwrite(Fd(handle), bytes.data(), bytes.size(),
                                          static_cast<off_t>(offset));
                        }),
                        written, dos::kDiskWriteError);
}

int SizeOf(Handle handle, std::int64_t& bytes) {
  struct stat info {};
  if (::fstat(Fd(handle), &info) != 0) return ErrorFromErrno(errno, dos::kDiskReadError);
  bytes = static_cast<std::int64_t>(info.st_size);
  return dos::kOk;
}

int Truncate(Handle handle, std::int64_t bytes) {
  if (Retry([&] { return ::ftruncate(Fd(handle), static_cast<off_t>(bytes)); }) != 0) {
    return ErrorFromErrno(errno, dos::kDiskWriteError);
  }
  return dos::kOk;
}

int Commit(Handle handle) {
  if (Retry([&] { return ::fsync(Fd(handle)); }) == 0) return dos::kOk;
  // A pipe, a terminal or a device has no disk to commit to.
  if (errno == EINVAL || errno == EROFS) return dos::kOk;
  return ErrorFromErrno(errno, dos::kDiskWriteError);
}

void StartWritingBack(Handle handle, std::size_t just_written) {
  const off_t end = ::lseek(Fd(handle), 0, SEEK_CUR);
  // A pipe or a device has no place in a file.
  if (end < static_cast<off_t>(just_written)) return;
  const auto length = static_cast<off_t>(just_written);
  (void)::sync_file_range(Fd(handle), end - length, length, SYNC_FILE_RANGE_WRITE);
}

void TakeRightsOf(Handle handle, std::string_view path) {
  const std::string name(path);
  struct stat existing {};
  if (::stat(name.c_str(), &existing) == 0 && S_ISREG(existing.st_mode)) {
    (void)::fchmod(Fd(handle), existing.st_mode & 0777);
  }
}

bool StillNamed(Handle handle, std::string_view path) {
  const std::string name(path);
  struct stat held {};
  struct stat named {};
  return ::fstat(Fd(handle), &held) == 0 && ::lstat(name.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

int Erase(std::string_view path) {
  const std::string name(path);
  if (::unlink(name.c_str()) == 0) return dos::kOk;
  return posix::OpenError(errno, path);
}

int Rename(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  if (std::rename(source.c_str(), target.c_str()) != 0) return posix::OpenError(errno, to);
  const auto slash = target.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const int fd =
      Retry([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // Renamed: the commit is asked for, and the rename stands whatever it says.
  if (fd >= 0) {
    (void)Retry([&] { return ::fsync(fd); });
    ::close(fd);
  }
  return dos::kOk;
}

int ChangeDirectory(std::string_view path) {
  const std::string directory(path);
  if (::chdir(directory.c_str()) == 0) return dos::kOk;
  return ErrorFromErrno(errno, dos::kPathNotFound);
}

FileKind KindOf(std::string_view path, bool follow) {
  const std::string name(path);
  struct stat info {};
  if ((follow ? ::stat(name.c_str(), &info) : ::lstat(name.c_str(), &info)) != 0) {
    return FileKind::kMissing;
  }
  if (S_ISREG(info.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(info.st_mode)) return FileKind::kDirectory;
  if (S_ISLNK(info.st_mode)) return FileKind::kLink;
  if (S_ISFIFO(info.st_mode)) return FileKind::kFifo;
  if (S_ISSOCK(info.st_mode)) return FileKind::kSocket;
  return FileKind::kDevice;
}

std::string FinalName(std::string_view path) {
  const std::string name(path);
  char* resolved = ::realpath(name.c_str(), nullptr);
  if (resolved == nullptr) return "";
  std::string final_name(resolved);
  std::free(resolved);
  return final_name;
}

bool SameFile(std::string_view a, std::string_view b) {
  const std::string first(a);
  const std::string second(b);
  struct stat one {};
  struct stat other {};
  return ::stat(first.c_str(), &one) == 0 && ::stat(second.c_str(), &other) == 0 &&
         one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::int64_t DiskFree(std::string_view path) {
  const std::string name(path);
  struct statvfs info {};
  if (::statvfs(name.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace host
