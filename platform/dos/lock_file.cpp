// Lock files, whose locks stay with the handle that took them, and
// directory locks.
#include "platform/dos/dos.h"
#include "platform/dos/internal.h"
#include "platform/host/host.h"

namespace dos {
namespace {

host::LockKind HostKind(LockFile::LockKind kind) {
  return kind == LockFile::LockKind::kShared ? host::LockKind::kShared : host::LockKind::kExclusive;
}

}  // namespace

LockFile::~LockFile() {
  Close();
}

int LockFile::TryOpen(std::string_view name) {
  Close();
  constexpr auto kOwnFile = OpenRule::kOwnFile;
  constexpr host::OpenOptions kWrite{.access = host::Access::kReadWrite,
                                     .creation = host::Creation::kCreate};
  const int error = internal::OpenFile(name, kWrite, FileOperation::kOpen, kOwnFile, handle_);
  if (error != kAccessDenied) return error;
  return internal::OpenFile(name, {}, FileOperation::kOpen, kOwnFile, handle_);
}

int LockFile::Lock(std::int64_t first, std::int64_t count, LockKind kind) {
  if (!IsOpen()) return kFileNotOpen;
  return host::LockHandleRegion(handle_, first, count, HostKind(kind), /*wait=*/true);
}

int LockFile::TryLock(std::int64_t first, std::int64_t count, LockKind kind) {
  if (!IsOpen()) return kFileNotOpen;
  return host::LockHandleRegion(handle_, first, count, HostKind(kind), /*wait=*/false);
}

bool LockFile::IsHeld(std::int64_t first, std::int64_t count, LockKind kind) const {
  if (!IsOpen()) return false;
  // A lock that cannot be asked about is taken as held: the asker then
  // leaves alone what it meant to change.
  return host::HandleRegionHeld(handle_, first, count, HostKind(kind));
}

void LockFile::Close() {
  (void)host::Close(handle_);
}

DirectoryLock::~DirectoryLock() {
  Close();
}

int DirectoryLock::TryOpen(std::string_view directory) {
  Close();
  return host::OpenDirectory(directory, handle_);
}

int DirectoryLock::Lock(LockKind kind) {
  if (!IsOpen()) return kFileNotOpen;
  return host::LockDirectory(handle_, HostKind(kind), /*wait=*/true);
}

int DirectoryLock::TryLock(LockKind kind) {
  if (!IsOpen()) return kFileNotOpen;
  return host::LockDirectory(handle_, HostKind(kind), /*wait=*/false);
}

void DirectoryLock::Close() {
  (void)host::Close(handle_);
}

}  // namespace dos
