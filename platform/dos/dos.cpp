// Error numbers and directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/host.h"

namespace dos {

int ErrorFromErrno(int host_errno, int fallback) {
  switch (host_errno) {
    case ENOENT:
      return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return kPathNotFound;
    case EMFILE:
    case ENFILE:
      return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EEXIST:
      return kAccessDenied;
    case EBADF:
      return kInvalidHandle;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return kDiskWriteError;
    default:
      return fallback;
  }
}

namespace host {

int OpenError(int host_errno, std::string_view path) {
  if (host_errno == ENOENT) {
    const auto slash = path.find_last_of('/');
    if (slash != std::string_view::npos && slash != 0) {
      struct stat info {};
      const std::string directory(path.substr(0, slash));
      if (stat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return kPathNotFound;
    }
  }
  return ErrorFromErrno(host_errno, kAccessDenied);
}

int OpenFile(std::string_view path, int flags, FileOperation operation, OpenRule rule, int& fd,
             bool stop_on_signal) {
  fd = -1;
  if (const int fault = FaultFor(operation, path)) return fault;
  const std::string name(path);
  // An own file's name is never followed to a link's target, and a pipe or
  // a device planted under it neither holds the open up nor becomes the
  // program's terminal: it is opened only to be looked at and refused.
  const bool own = rule == OpenRule::kOwnFile;
  const bool regular = own || rule == OpenRule::kRegularFile;
  const int guard = (own ? O_NOFOLLOW : 0) | (regular ? O_NONBLOCK | O_NOCTTY : 0);
  const auto open = [&] { return ::open(name.c_str(), flags | guard | O_CLOEXEC, 0666); };
  const int opened = stop_on_signal ? RetryUntilStopped(open) : Retry(open);
  if (opened < 0) return own && errno == ELOOP ? kAccessDenied : OpenError(errno, path);
  struct stat info {};
  const bool looked = fstat(opened, &info) == 0;
  const bool refused = looked && (S_ISDIR(info.st_mode) || (regular && !S_ISREG(info.st_mode)));
  if (refused || (regular && !looked)) {
    ::close(opened);
    return kAccessDenied;
  }
  if (regular) (void)::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  fd = opened;
  return kOk;
}

}  // namespace host

int ChangeDirectory(std::string_view path) {
  const std::string directory(path);
  if (directory.empty()) return kPathNotFound;
  if (chdir(directory.c_str()) == 0) return kOk;
  const int error = ErrorFromErrno(errno, kPathNotFound);
  // DOS has no "file not found" for a directory.
  return error == kFileNotFound ? kPathNotFound : error;
}

bool FileExists(std::string_view name) {
  struct stat info {};
  const std::string path(name);
  return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

int RenameFile(std::string_view from, std::string_view to) {
  const std::string source(from);
  const std::string target(to);
  if (std::rename(source.c_str(), target.c_str()) != 0) return host::OpenError(errno, to);
  const auto slash = target.find_last_of('/');
  const std::string directory =
      slash == std::string::npos ? "." : (slash == 0 ? "/" : target.substr(0, slash));
  const int fd =
      host::Retry([&] { return ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
  // Renamed: the commit is asked for, and the rename stands whatever it says.
  if (fd >= 0) {
    (void)host::Retry([&] { return ::fsync(fd); });
    ::close(fd);
  }
  return kOk;
}

FileKind KindOf(std::string_view name, bool follow) {
  const std::string path(name);
  struct stat info {};
  if ((follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) {
    return FileKind::kMissing;
  }
  if (S_ISREG(info.st_mode)) return FileKind::kRegular;
  if (S_ISDIR(info.st_mode)) return FileKind::kDirectory;
  if (S_ISLNK(info.st_mode)) return FileKind::kLink;
  if (S_ISFIFO(info.st_mode)) return FileKind::kFifo;
  if (S_ISSOCK(info.st_mode)) return FileKind::kSocket;
  return FileKind::kDevice;
}

std::string FinalName(std::string_view name) {
  const std::string path(name);
  char* resolved = ::realpath(path.c_str(), nullptr);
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

std::int64_t DiskFree(std::string_view name) {
  const std::string path(name);
  struct statvfs info {};
  if (::statvfs(path.c_str(), &info) != 0) return -1;
  return static_cast<std::int64_t>(info.f_bavail) * static_cast<std::int64_t>(info.f_frsize);
}

}  // namespace dos
