// Byte streams: files, devices and pipes read to their end or written in
// order, at the handle's position, which a pipe or a terminal takes where
// reads and writes at an offset fail. A wait on a pipe gives up once a
// signal is noted, so that the program can act on it.
#include <algorithm>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"
#include "platform/host/host.h"

namespace dos {
namespace {

constexpr std::size_t kReadPiece = 1 << 20;
constexpr int kNameAttempts = 64;

// A write this large is of a big file written in order, which is committed
// at its end: it goes to the disk as it is written, so that the commit has
// little left to wait for and the pages do not pile up in memory.
constexpr std::size_t kWriteBackPiece = 1 << 20;

}  // namespace

ByteStream::~ByteStream() {
  if (owned_) (void)host::Close(handle_);
}

int ByteStream::TryOpenRead(std::string_view name) {
  return OpenWith(name, /*write=*/false);
}

int ByteStream::TryOpenWrite(std::string_view name) {
  return OpenWith(name, /*write=*/true);
}

int ByteStream::OpenWith(std::string_view name, bool write) {
  Close();
  const host::OpenOptions options{.access = write ? host::Access::kWrite : host::Access::kRead};
  if (const int error = internal::OpenFile(name, options, FileOperation::kOpen, OpenRule::kAnyFile,
                                           handle_, /*stop_on_signal=*/true)) {
    return error;
  }
  owned_ = true;
  name_ = fault_name_ = std::string(name);
  return kOk;
}

void ByteStream::UseStandardInput() {
  Close();
  handle_ = host::StandardInput();
  owned_ = false;
  name_ = fault_name_ = "-";
}

void ByteStream::UseStandardOutput() {
  Close();
  handle_ = host::StandardOutput();
  owned_ = false;
  name_ = fault_name_ = "-";
}

int ByteStream::TryCreateBeside(std::string_view name) {
  Close();
  const std::string target(name);
  if (const int fault = internal::FaultFor(FileOperation::kCreate, target)) return fault;
  constexpr host::OpenOptions kNew{.access = host::Access::kReadWrite,
                                   .creation = host::Creation::kNew};
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    // A suffix nobody can guess ahead of the run: a name planted in advance
    // would only cost another attempt, but a guessed one costs each attempt.
    const std::string temporary = target + ".new-" + host::UnguessableSuffix();
    const int error = host::Open(temporary, kNew, handle_);
    if (error == kAccessDenied && host::KindOf(temporary, false) != FileKind::kMissing) continue;
    if (error != kOk) return error;
    // The old file's permissions: a user file the doors' group may write
    // stays theirs to write.
    host::TakeRightsOf(handle_, target);
    owned_ = true;
    name_ = temporary;
    fault_name_ = target;
    return kOk;
  }
  return kAccessDenied;
}

int ByteStream::Read(std::span<std::uint8_t> bytes, std::size_t& got) {
  got = 0;
  if (!IsOpen()) return kFileNotOpen;
  if (const int fault = internal::FaultFor(FileOperation::kRead, fault_name_)) return fault;
  const int error = internal::UntilStopped(
      kDiskReadError, [&] { return host::Read(handle_, bytes, got, /*interruptible=*/true); });
  return error == host::kWouldBlock ? kDiskReadError : error;
}

int ByteStream::ReadAll(std::vector<std::uint8_t>& bytes) {
  for (;;) {
    const std::size_t at = bytes.size();
    bytes.resize(at + kReadPiece);
    std::size_t got = 0;
    const int error = Read(std::span(bytes).subspan(at), got);
    bytes.resize(at + got);
    if (error != kOk) return error;
    if (got == 0) return kOk;
  }
}

int ByteStream::Write(std::span<const std::uint8_t> bytes) {
  if (!IsOpen()) return kFileNotOpen;
  std::size_t partial = 0;
  if (const int fault = internal::FaultFor(FileOperation::kWrite, fault_name_, &partial)) {
    // A full disk takes what fits and refuses the rest.
    std::size_t written = 0;
    if (partial > 0)
      (void)host::Write(handle_, bytes.first(std::min(partial, bytes.size())), written);
    return fault;
  }
  if (const int error = internal::WriteAll(handle_, bytes)) return error;
  if (bytes.size() >= kWriteBackPiece) host::StartWritingBack(handle_, bytes.size());
  return kOk;
}

int ByteStream::Commit() {
  if (!IsOpen()) return kFileNotOpen;
  return host::Commit(handle_);
}

int ByteStream::Close() {
  if (!IsOpen()) return kOk;
  const bool owned = owned_;
  owned_ = false;
  const int fault = internal::FaultFor(FileOperation::kClose, fault_name_);
  int error = kOk;
  if (owned) {
    error = host::Close(handle_);
  } else {
    handle_ = host::Handle();
  }
  return fault != kOk ? fault : error;
}

}  // namespace dos
