// Error numbers and directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

int OpenFile(std::string_view path, int flags, FileOperation operation, OpenRule rule, int& fd) {
  fd = -1;
  if (const int fault = FaultFor(operation, path)) return fault;
  const std::string name(path);
  // An own file's name is never followed to a link's target, and a pipe or
  // a device planted under it neither holds the open up nor becomes the
  // program's terminal: it is opened only to be looked at and refused.
  const bool own = rule == OpenRule::kOwnFile;
  const bool regular = own || rule == OpenRule::kRegularFile;
  const int guard = (own ? O_NOFOLLOW : 0) | (regular ? O_NONBLOCK | O_NOCTTY : 0);
  const int opened = Retry([&] { return ::open(name.c_str(), flags | guard | O_CLOEXEC, 0666); });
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
  if (std::rename(source.c_str(), target.c_str()) == 0) return kOk;
  return host::OpenError(errno, to);
}

}  // namespace dos
