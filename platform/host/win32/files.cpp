// Files, directories and the names in them, on Windows.
//
// Every file is opened for binary I/O with 64-bit offsets, shared for
// reading, writing and deletion (so that a sysop's tool can replace a file by
// renaming over it while a door holds it open, as on a POSIX host), and not
// inheritable. A reparse point (a symbolic link or a junction) stands where
// the POSIX host sees a link.
#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/host/host.h"
#include "platform/host/win32/win32.h"

namespace host {
namespace win32 {

std::wstring Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

int ErrorFromWin32(DWORD error, int fallback) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
      return dos::kFileNotFound;
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_CANT_RESOLVE_FILENAME:
      return dos::kPathNotFound;
    case ERROR_TOO_MANY_OPEN_FILES:
      return dos::kTooManyOpenFiles;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_WRITE_PROTECT:
      return dos::kAccessDenied;
    case ERROR_LOCK_VIOLATION:
      return dos::kLockViolation;
    case ERROR_INVALID_HANDLE:
      return dos::kInvalidHandle;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return dos::kDiskWriteError;
    default:
      return fallback;
  }
}

HANDLE OpenToLookAt(std::string_view path, bool follow) {
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_EXISTING, flags, nullptr);
}

}  // namespace win32

using win32::ErrorFromWin32;
using win32::FromNative;
using win32::Native;
using win32::Wide;

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One call moves at most this much; the caller asks again for the rest.
constexpr std::size_t kMostAtOnce = 1 << 30;

DWORD AccessOf(const OpenOptions& options) {
  const bool reads = options.access != Access::kWrite;
  const bool writes = options.access != Access::kRead;
  DWORD access = reads ? GENERIC_READ : 0;
  if (writes) {
    // Appending: every write goes to the end, whatever another writer did.
    access |=
        options.append ? (FILE_APPEND_DATA | FILE_WRITE_ATTRIBUTES | SYNCHRONIZE) : GENERIC_WRITE;
  }
  return access;
}

DWORD DispositionOf(Creation creation) {
  switch (creation) {
    case Creation::kExisting:
      return OPEN_EXISTING;
    case Creation::kCreate:
      return OPEN_ALWAYS;
    case Creation::kTruncate:
      return CREATE_ALWAYS;
    case Creation::kNew:
      return CREATE_NEW;
  }
  return OPEN_EXISTING;
}

struct Identity {
  DWORD volume = 0;
  DWORD index_high = 0;
  DWORD index_low = 0;
  DWORD attributes = 0;
  bool known = false;
};

Identity IdentityOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return {};
  return {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow, info.dwFileAttributes,
          true};
}

bool Same(const Identity& one, const Identity& other) {
  return one.known && other.known && one.volume == other.volume &&
         one.index_high == other.index_high && one.index_low == other.index_low;
}

Identity IdentityAt(std::string_view path, bool follow) {
  const HANDLE looked = win32::OpenToLookAt(path, follow);
  if (looked == INVALID_HANDLE_VALUE) return {};
  const Identity identity = IdentityOf(looked);
  CloseHandle(looked);
  return identity;
}

// A count moved by a call that succeeded or failed with `error`.
int Counted(BOOL done, DWORD moved, std::size_t& count, int fallback) {
  count = moved;
  if (done) return dos::kOk;
  const DWORD error = GetLastError();
  // The far end of a pipe has gone, or a positioned read began at the end:
  // the end of the input.
  if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
    count = 0;
    return dos::kOk;
  }
  return ErrorFromWin32(error, fallback);
}

OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return at;
}

std::string DirectoryOf(std::string_view path) {
  const auto slash = path.find_last_of("/\\");
  if (slash == std::string_view::npos) return ".";
  return std::string(path.substr(0, slash + 1));
}

}  // namespace

int Open(std::string_view path, const OpenOptions& options, Handle& handle) {
  handle = Handle();
  // A name that must not be a link is opened as the reparse point itself,
  // so that no link's target is ever opened or made, and refused below.
  const DWORD flags = FILE_ATTRIBUTE_NORMAL |
                      (options.rule == NameRule::kNoLink ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  const HANDLE opened = CreateFileW(Wide(path).c_str(), AccessOf(options), kShareAll, nullptr,
                                    DispositionOf(options.creation), flags, nullptr);
  if (opened == INVALID_HANDLE_VALUE) {
    return ErrorFromWin32(GetLastError(), dos::kAccessDenied);
  }
  // A directory cannot be opened this way at all; a device, a pipe or a
  // link stands where only a regular file may.
  if (options.rule != NameRule::kAny) {
    const Identity identity = IdentityOf(opened);
    const bool regular =
        GetFileType(opened) == FILE_TYPE_DISK && identity.known &&
        (identity.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular) {
      CloseHandle(opened);
      return dos::kAccessDenied;
    }
  }
  handle = FromNative(opened);
  return dos::kOk;
}

int Close(Handle& handle) {
  if (!handle.IsOpen()) return dos::kOk;
  const HANDLE native = Native(handle);
  handle = Handle();
  if (GetFileType(native) == FILE_TYPE_DISK) win32::ForgetRecordLocks(native);
  win32::ForgetSocket(native);
  if (!CloseHandle(native)) return ErrorFromWin32(GetLastError(), dos::kDiskWriteError);
  return dos::kOk;
}

Handle StandardInput() {
  return FromNative(GetStdHandle(STD_INPUT_HANDLE));
}
Handle StandardOutput() {
  return FromNative(GetStdHandle(STD_OUTPUT_HANDLE));
}
Handle StandardError() {
  return FromNative(GetStdHandle(STD_ERROR_HANDLE));
}

// The program's file name without its directory and without ".exe", so that
// its lines on standard error read as on the POSIX host.
std::string ProgramShortName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size == 0) return "morvanti";
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::string name = win32::Utf8(path.substr(path.find_last_of(L"\\/") + 1));
  constexpr std::string_view kExe = ".exe";
  if (name.size() > kExe.size() &&
      _stricmp(name.c_str() + name.size() - kExe.size(), kExe.data()) == 0) {
    name.resize(name.size() - kExe.size());
  }
  return name;
}

int Read(Handle handle, std::span<std::uint8_t> bytes, std::size_t& got, bool /*interruptible*/) {
  DWORD moved = 0;
  const auto size = static_cast<DWORD>(std::min(bytes.size(), kMostAtOnce));
  const BOOL done = ReadFile(Native(handle), bytes.data(), size, &moved, nullptr);
  return Counted(done, moved, got, dos::kDiskReadError);
}

int Write(Handle handle, std::span<const std::uint8_t> bytes, std::size_t& written,
          bool /*interruptible*/) {
  DWORD moved = 0;
  const auto size = static_cast<DWORD>(std::min(bytes.size(), kMostAtOnce));
  const BOOL done = WriteFile(Native(handle), bytes.data(), size, &moved, nullptr);
  written = moved;
  return done ? dos::kOk : ErrorFromWin32(GetLastError(), dos::kDiskWriteError);
}

// Positioned reads and writes on a handle opened for synchronous I/O. They
// also move the handle's own position, which only Read and Write use, and
// those are for streams, never for a file read at offsets.
int ReadAt(Handle handle, std::int64_t offset, std::span<std::uint8_t> bytes, std::size_t& got) {
  OVERLAPPED at = At(offset);
  DWORD moved = 0;
  const auto size = static_cast<DWORD>(std::min(bytes.size(), kMostAtOnce));
  const BOOL done = ReadFile(Native(handle), bytes.data(), size, &moved, &at);
  return Counted(done, moved, got, dos::kDiskReadError);
}

int WriteAt(Handle handle, std::int64_t offset, std::span<const std::uint8_t> bytes,
            std::size_t& written) {
  OVERLAPPED at = At(offset);
  DWORD moved = 0;
  const auto size = static_cast<DWORD>(std::min(bytes.size(), kMostAtOnce));
  const BOOL done = WriteFile(Native(handle), bytes.data(), size, &moved, &at);
  written = moved;
  return done ? dos::kOk : ErrorFromWin32(GetLastError(), dos::kDiskWriteError);
}

int SizeOf(Handle handle, std::int64_t& bytes) {
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(Native(handle), &size)) {
    return ErrorFromWin32(GetLastError(), dos::kDiskReadError);
  }
  bytes = size.QuadPart;
  return dos::kOk;
}

int Truncate(Handle handle, std::int64_t bytes) {
  FILE_END_OF_FILE_INFO end{};
  end.EndOfFile.QuadPart = bytes;
  if (!SetFileInformationByHandle(Native(handle), FileEndOfFileInfo, &end, sizeof end)) {
    return ErrorFromWin32(GetLastError(), dos::kDiskWriteError);
  }
  return dos::kOk;
}

int Commit(Handle handle) {
  // A pipe, a console or a device has no disk to commit to.
  if (GetFileType(Native(handle)) != FILE_TYPE_DISK) return dos::kOk;
  if (FlushFileBuffers(Native(handle))) return dos::kOk;
  return ErrorFromWin32(GetLastError(), dos::kDiskWriteError);
}

// Windows has no call that starts a write-back without waiting for it; the
// commit at the end does it all.
void StartWritingBack(Handle /*handle*/, std::size_t /*just_written*/) {}

// A file made in a directory takes the rights the directory hands down, as
// the file it replaces did: there is nothing of the old file's to copy.
void TakeRightsOf(Handle /*handle*/, std::string_view /*path*/) {}

bool StillNamed(Handle handle, std::string_view path) {
  return Same(IdentityOf(Native(handle)), IdentityAt(path, false));
}

int Erase(std::string_view path) {
  if (DeleteFileW(Wide(path).c_str())) return dos::kOk;
  return ErrorFromWin32(GetLastError(), dos::kAccessDenied);
}

// A file that another handle holds open can be replaced only with POSIX
// semantics (Windows 10 1607 and later, on NTFS); elsewhere, and under Wine,
// such a rename is refused and nothing changes.
bool RenameWithPosixSemantics(std::string_view from, std::string_view to) {
  const HANDLE source = CreateFileW(Wide(from).c_str(), DELETE | SYNCHRONIZE, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (source == INVALID_HANDLE_VALUE) return false;
  const std::wstring target = Wide(to);
  std::string buffer(sizeof(FILE_RENAME_INFO) + target.size() * sizeof(wchar_t), '\0');
  auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  constexpr DWORD kReplaceIfExists = 0x1, kPosixSemantics = 0x2;  // FILE_RENAME_FLAG_*
  constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
  rename->Flags = kReplaceIfExists | kPosixSemantics;
  rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
  std::copy(target.begin(), target.end(), rename->FileName);
  const BOOL done = SetFileInformationByHandle(source, kFileRenameInfoEx, rename,
                                               static_cast<DWORD>(buffer.size()));
  CloseHandle(source);
  return done != FALSE;
}

// Written through: the rename is on the disk when it returns.
int Rename(std::string_view from, std::string_view to) {
  if (MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return dos::kOk;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_ACCESS_DENIED && RenameWithPosixSemantics(from, to)) return dos::kOk;
  return ErrorFromWin32(error, dos::kAccessDenied);
}

int ChangeDirectory(std::string_view path) {
  if (SetCurrentDirectoryW(Wide(path).c_str())) return dos::kOk;
  return ErrorFromWin32(GetLastError(), dos::kPathNotFound);
}

FileKind KindOf(std::string_view path, bool follow) {
  const HANDLE looked = win32::OpenToLookAt(path, follow);
  if (looked == INVALID_HANDLE_VALUE) return FileKind::kMissing;
  const DWORD type = GetFileType(looked);
  const Identity identity = IdentityOf(looked);
  CloseHandle(looked);
  if (type == FILE_TYPE_PIPE) return FileKind::kFifo;
  if (type != FILE_TYPE_DISK) return FileKind::kDevice;
  if (!follow && (identity.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return FileKind::kLink;
  if ((identity.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::kDirectory;
  return FileKind::kRegular;
}

std::string FinalName(std::string_view path) {
  const HANDLE looked = win32::OpenToLookAt(path, true);
  if (looked == INVALID_HANDLE_VALUE) return "";
  std::wstring name(MAX_PATH, L'\0');
  DWORD size = GetFinalPathNameByHandleW(looked, name.data(), static_cast<DWORD>(name.size()), 0);
  if (size >= name.size()) {
    name.resize(size + 1);
    size = GetFinalPathNameByHandleW(looked, name.data(), static_cast<DWORD>(name.size()), 0);
  }
  CloseHandle(looked);
  if (size == 0 || size >= name.size()) return "";
  name.resize(size);
  // The long-name prefix is the call's, not the name's.
  constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
  if (name.starts_with(kLongPrefix)) name.erase(0, kLongPrefix.size());
  return win32::Utf8(name);
}

bool SameFile(std::string_view a, std::string_view b) {
  return Same(IdentityAt(a, true), IdentityAt(b, true));
}

std::int64_t DiskFree(std::string_view path) {
  const std::string directory =
      KindOf(path, true) == FileKind::kDirectory ? std::string(path) : DirectoryOf(path);
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(Wide(directory).c_str(), &available, nullptr, nullptr)) return -1;
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(available.QuadPart, static_cast<std::uint64_t>(INT64_MAX)));
}

}  // namespace host
