// Directories and the names in them, and the opening every file shares.
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"
#include "platform/host/host.h"

namespace dos {

namespace internal {

// The handle is cleared first, so an injected fault leaves it closed and the host is not asked at
// all. The rule given here replaces whatever `options` held.
int OpenFile(std::string_view path, host::OpenOptions options, FileOperation operation,
             OpenRule rule, host::Handle& handle, bool stop_on_signal) {
  handle = host::Handle();
  if (const int fault = FaultFor(operation, path)) return fault;
  switch (rule) {
    case OpenRule::kAnyFile:
      options.rule = host::NameRule::kAny;
      break;
    case OpenRule::kOwnFile:
      options.rule = host::NameRule::kNoLink;
      break;
    case OpenRule::kRegularFile:
      options.rule = host::NameRule::kRegular;
      break;
  }
  options.interruptible = stop_on_signal;
  // Lets a waiting open notice a signal, as the handle becomes readable once one is noted.
  if (stop_on_signal) options.stop = StopSignalHandle();
  return UntilStopped(kAccessDenied, [&] { return host::Open(path, options, handle); });
}

// The host may take only part of the bytes, so the rest is offered again: if 4 of 10 are written,
// the next pass starts at the fifth. On an error, earlier parts stay written.
int WriteAll(host::Handle handle, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    const int error = UntilStopped(kDiskWriteError, [&] {
      return host::Write(handle, bytes, written, /*interruptible=*/true);
    });
    // kWouldBlock is the host layer's own code, so callers get a DOS error number instead.
    if (error != kOk) return error == host::kWouldBlock ? kDiskWriteError : error;
    bytes = bytes.subspan(written);
  }
  return kOk;
}

}  // namespace internal

int ChangeDirectory(std::string_view path) {
  if (path.empty()) return kPathNotFound;
  const int error = host::ChangeDirectory(path);
  // DOS has no "file not found" for a directory.
  return error == kFileNotFound ? kPathNotFound : error;
}

// Links are followed, so a link to nothing does not exist, while a device or a pipe counts as a
// file.
bool FileExists(std::string_view name) {
  const FileKind kind = host::KindOf(name, /*follow=*/true);
  return kind != FileKind::kMissing && kind != FileKind::kDirectory;
}

int RenameFile(std::string_view from, std::string_view to) {
  return host::Rename(from, to);
}

FileKind KindOf(std::string_view name, bool follow) {
  return host::KindOf(name, follow);
}

std::string FinalName(std::string_view name) {
  return host::FinalName(name);
}

bool SameFile(std::string_view a, std::string_view b) {
  return host::SameFile(a, b);
}

std::int64_t DiskFree(std::string_view name) {
  return host::DiskFree(name);
}

}  // namespace dos
