// Locks on Windows: LockFileEx on the handle for both kinds of the seam.
//
// A handle's own locks are what LockFileEx gives. Record locks are the
// process's: the POSIX host's rules (a lock taken again is kept or changes
// its kind, closing any handle of the file gives back every one of them) are
// kept here in a table of the regions the process holds, by file.
//
// Directories cannot be locked on Windows; the seam's answer for that is
// kInvalidHandle, and the lock file alone tells who runs.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host {

using win32::ErrorFromWin32;
using win32::Native;

namespace {

// `bytes` 0: from `first` to the end and beyond, as far as an offset goes.
ULARGE_INTEGER LengthOf(std::int64_t first, std::int64_t bytes) {
  ULARGE_INTEGER length{};
  length.QuadPart = static_cast<std::uint64_t>(bytes == 0 ? INT64_MAX - first : bytes);
  return length;
}

OVERLAPPED At(std::int64_t first) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(first) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(first) >> 32);
  return at;
}

int Take(HANDLE handle, std::int64_t first, std::int64_t bytes, LockKind kind, bool wait) {
  const ULARGE_INTEGER length = LengthOf(first, bytes);
  OVERLAPPED at = At(first);
  const DWORD flags = (kind == LockKind::kExclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0) |
                      (wait ? 0 : LOCKFILE_FAIL_IMMEDIATELY);
  if (LockFileEx(handle, flags, 0, length.LowPart, length.HighPart, &at)) return dos::kOk;
  const DWORD error = GetLastError();
  if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) return dos::kLockViolation;
  return ErrorFromWin32(error, dos::kAccessDenied);
}

void GiveBack(HANDLE handle, std::int64_t first, std::int64_t bytes) {
  const ULARGE_INTEGER length = LengthOf(first, bytes);
  OVERLAPPED at = At(first);
  UnlockFileEx(handle, 0, length.LowPart, length.HighPart, &at);
}

struct FileId {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  friend bool operator==(const FileId&, const FileId&) = default;
};

bool IdOf(HANDLE handle, FileId& id) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  id = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  return true;
}

// A record lock the process holds, and the handle that took it.
struct HeldRegion {
  FileId file;
  std::int64_t first = 0;
  std::int64_t bytes = 0;
  LockKind kind = LockKind::kShared;
  HANDLE holder = nullptr;
};

struct RecordLocks {
  std::mutex mutex;
  std::vector<HeldRegion> held;
};

RecordLocks& TheRecordLocks() {
  static RecordLocks& locks = *new RecordLocks;  // a late close may still look
  return locks;
}

std::int64_t EndOf(std::int64_t first, std::int64_t bytes) {
  return bytes == 0 ? INT64_MAX : first + bytes;
}

}  // namespace

namespace win32 {

// Before a handle closes: every record lock of its file goes, whichever of
// the process's handles took it (closing the handle itself gives back its own).
void ForgetRecordLocks(HANDLE closing) {
  FileId file;
  if (!IdOf(closing, file)) return;
  RecordLocks& locks = TheRecordLocks();
  const std::lock_guard guard(locks.mutex);
  std::erase_if(locks.held, [&](const HeldRegion& region) {
    if (!(region.file == file)) return false;
    if (region.holder != closing) GiveBack(region.holder, region.first, region.bytes);
    return true;
  });
}

}  // namespace win32

// The record file takes and gives back whole records one region at a time;
// a region that overlaps one held but is not the same is taken beside it,
// and Windows then treats the two as the locks of two holders.
int LockRecords(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind, bool wait) {
  FileId file;
  if (!IdOf(Native(handle), file)) return dos::kInvalidHandle;
  RecordLocks& locks = TheRecordLocks();
  std::unique_lock guard(locks.mutex);
  const auto same = std::find_if(locks.held.begin(), locks.held.end(), [&](const HeldRegion& r) {
    return r.file == file && r.first == first && r.bytes == bytes;
  });
  if (same != locks.held.end()) {
    if (same->kind == kind) return dos::kOk;
    // A change of kind: the old lock goes first, or it would stand in the
    // way of the new one.
    GiveBack(same->holder, first, bytes);
    locks.held.erase(same);
  }
  guard.unlock();  // a wait must not hold off the process's other locks
  const int error = Take(Native(handle), first, bytes, kind, wait);
  if (error != dos::kOk) return error;
  guard.lock();
  locks.held.push_back({file, first, bytes, kind, Native(handle)});
  return dos::kOk;
}

int UnlockRecords(Handle handle, std::int64_t first, std::int64_t bytes) {
  FileId file;
  if (!IdOf(Native(handle), file)) return dos::kInvalidHandle;
  RecordLocks& locks = TheRecordLocks();
  const std::lock_guard guard(locks.mutex);
  // Every region within the one given goes; unlocking what is not locked
  // is no error, as on the POSIX host.
  std::erase_if(locks.held, [&](const HeldRegion& region) {
    const bool within = region.file == file && region.first >= first &&
                        EndOf(region.first, region.bytes) <= EndOf(first, bytes);
    if (within) GiveBack(region.holder, region.first, region.bytes);
    return within;
  });
  return dos::kOk;
}

int LockHandleRegion(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind,
                     bool wait) {
  return Take(Native(handle), first, bytes, kind, wait);
}

// Asked by taking the lock without waiting and giving it back at once.
bool HandleRegionHeld(Handle handle, std::int64_t first, std::int64_t bytes, LockKind kind) {
  if (Take(Native(handle), first, bytes, kind, /*wait=*/false) != dos::kOk) return true;
  GiveBack(Native(handle), first, bytes);
  return false;
}

int OpenDirectory(std::string_view path, Handle& handle) {
  handle = Handle();
  const std::string name(path.empty() ? "." : path);
  const HANDLE opened = CreateFileW(win32::Wide(name).c_str(), 0,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND
               ? dos::kPathNotFound
               : ErrorFromWin32(error, dos::kAccessDenied);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(opened, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    CloseHandle(opened);
    return dos::kPathNotFound;
  }
  handle = win32::FromNative(opened);
  return dos::kOk;
}

int LockDirectory(Handle /*handle*/, LockKind /*kind*/, bool /*wait*/) {
  return dos::kInvalidHandle;
}

}  // namespace host
