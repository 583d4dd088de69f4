// Text files: lines read through a buffer, output kept in a buffer of the
// size the program asks for, and the DOS end-of-text mark (Ctrl-Z).
#include <algorithm>
#include <charconv>
#include <string>
#include <system_error>

#include "platform/dos/dos.h"
#include "platform/dos/internal.h"
#include "platform/host/host.h"

namespace dos {
namespace {

constexpr char kEndOfText = 26;  // Ctrl-Z
constexpr std::size_t kReadBufferSize = 4096;
constexpr std::size_t kCreateBufferSize = 4096;
// Append looks for an end-of-text mark in the file's last block only.
constexpr std::size_t kAppendTailSize = 128;
// A number is read from a line of at most this many characters.
constexpr std::size_t kNumberLineLength = 4096;

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// from_chars takes a minus sign but not a plus sign.
std::string_view WithoutPlus(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return text;
}

// [sign] digits, nothing else.
bool IsDecimalInteger(std::string_view text) {
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) text.remove_prefix(1);
  return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

// Decimal notation only: [sign] digits [. digits] [e [sign] digits], at
// least one digit before the exponent. No "inf", "nan" or hexadecimal.
bool IsDecimalReal(std::string_view text) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < text.size() && IsDigit(text[i])) ++i;
    return i - start;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == text.size();
}

}  // namespace

namespace {

// Every byte, or the host's error; a signal does not stop a text's write.
int WriteText(host::Handle handle, const char* bytes, std::size_t count) {
  auto rest = std::span(reinterpret_cast<const std::uint8_t*>(bytes), count);
  while (!rest.empty()) {
    std::size_t written = 0;
    if (const int error = host::Write(handle, rest, written)) {
      return error == host::kWouldBlock ? kDiskWriteError : error;
    }
    if (written == 0) return kDiskWriteError;
    rest = rest.subspan(written);
  }
  return kOk;
}

}  // namespace

TextFile::~TextFile() {
  if (!IsOpen()) return;
  // Nothing can be reported from here; keep what was written, at least.
  if (writing_ && buffer_end_ > 0) (void)WriteText(handle_, buffer_.data(), buffer_end_);
  (void)host::Close(handle_);
}

int TextFile::OpenWith(std::string_view name, bool write, bool truncate, bool append,
                       OpenRule rule) {
  const FileOperation operation = truncate ? FileOperation::kCreate : FileOperation::kOpen;
  if (IsOpen()) {
    if (writing_) Flush();
    (void)host::Close(handle_);
  }
  buffer_pos_ = 0;
  buffer_end_ = 0;
  at_end_ = false;
  host::OpenOptions options{.append = append};
  if (write) options.access = append ? host::Access::kReadWrite : host::Access::kWrite;
  if (truncate) options.creation = host::Creation::kTruncate;
  if (const int error = internal::OpenFile(name, options, operation, rule, handle_)) return error;
  name_ = std::string(name);
  return kOk;
}

int TextFile::TryOpenRead(std::string_view name, OpenRule rule) {
  const int error = OpenWith(name, false, false, false, rule);
  if (error != kOk) return error;
  writing_ = false;
  buffer_.resize(kReadBufferSize);
  return kOk;
}

std::int64_t TextFile::SizeInBytes() const {
  std::int64_t bytes = -1;
  if (!IsOpen() || host::SizeOf(handle_, bytes) != kOk) return -1;
  return bytes;
}

void TextFile::OpenRead(std::string_view name, std::source_location where) {
  if (const int error = TryOpenRead(name)) RunError(error, where);
}

int TextFile::TryCreate(std::string_view name, OpenRule rule) {
  const int error = OpenWith(name, true, true, false, rule);
  if (error != kOk) return error;
  writing_ = true;
  out_capacity_ = kCreateBufferSize;
  buffer_.resize(out_capacity_);
  return kOk;
}

void TextFile::Create(std::string_view name, OpenRule rule, std::source_location where) {
  if (const int error = TryCreate(name, rule)) RunError(error, where);
}

int TextFile::TryAppend(std::string_view name, std::size_t buffer_size) {
  const int error = OpenWith(name, true, false, /*append=*/true, OpenRule::kAnyFile);
  if (error != kOk) return error;
  writing_ = true;
  out_capacity_ = buffer_size;
  buffer_.resize(std::max<std::size_t>(1, buffer_size));
  // Text written by DOS programs may end in Ctrl-Z; what is appended goes
  // in its place, or readers would stop before the new text.
  std::int64_t file_size = 0;
  int result = host::SizeOf(handle_, file_size);
  if (result == kOk) {
    const auto size = static_cast<std::size_t>(file_size);
    const std::size_t tail_size = std::min(size, kAppendTailSize);
    std::uint8_t tail[kAppendTailSize];
    std::size_t got = 0;
    const auto tail_start = static_cast<std::int64_t>(size - tail_size);
    result = host::ReadAt(handle_, tail_start, std::span(tail, tail_size), got);
    if (result == kOk) {
      const std::uint8_t* end = tail + got;
      const std::uint8_t* mark = std::find(static_cast<const std::uint8_t*>(tail), end,
                                           static_cast<std::uint8_t>(kEndOfText));
      if (mark != end) result = host::Truncate(handle_, tail_start + (mark - tail));
    }
  }
  if (result != kOk) (void)host::Close(handle_);
  return result;
}

bool TextFile::FillBuffer(std::source_location where) {
  if (const int fault = internal::FaultFor(FileOperation::kRead, name_)) RunError(fault, where);
  std::size_t got = 0;
  int error = kOk;
  do {
    // A text that never ends (a device, a pipe nobody writes) must not hold
    // the program past a signal that tells it to stop: a hang-up ends it as
    // a door whose caller has gone ends, any other as the signal asks.
    if (const int signal_number = StopSignal(); signal_number != 0) {
      Halt(IsHangUpSignal(signal_number) ? 0 : 128 + signal_number);
    }
    const auto bytes = std::span(reinterpret_cast<std::uint8_t*>(buffer_.data()), buffer_.size());
    error = host::Read(handle_, bytes, got, /*interruptible=*/true);
  } while (error == host::kInterrupted);
  if (error != kOk) RunError(error == host::kWouldBlock ? kDiskReadError : error, where);
  buffer_pos_ = 0;
  buffer_end_ = got;
  return got > 0;
}

int TextFile::PeekByte(std::source_location where) {
  if (at_end_) return -1;
  if (buffer_pos_ == buffer_end_ && !FillBuffer(where)) {
    at_end_ = true;
    return -1;
  }
  const char c = buffer_[buffer_pos_];
  if (c == kEndOfText) {
    at_end_ = true;
    return -1;
  }
  return static_cast<unsigned char>(c);
}

void TextFile::CheckInput(std::source_location where) const {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (writing_) RunError(kFileNotOpenForInput, where);
}

void TextFile::CheckOutput(std::source_location where) const {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (!writing_) RunError(kFileNotOpenForOutput, where);
}

bool TextFile::Eof(std::source_location where) {
  CheckInput(where);
  return PeekByte(where) < 0;
}

std::string TextFile::ReadLine(std::size_t max_length, std::source_location where) {
  CheckInput(where);
  std::string line;
  int c = PeekByte(where);
  while (c >= 0 && c != '\r' && c != '\n') {
    if (line.size() < max_length) line.push_back(static_cast<char>(c));
    ++buffer_pos_;
    c = PeekByte(where);
  }
  if (c == '\r') {
    ++buffer_pos_;
    if (PeekByte(where) == '\n') ++buffer_pos_;
  } else if (c == '\n') {
    ++buffer_pos_;
  }
  return line;
}

std::int64_t TextFile::ReadInteger(std::source_location where) {
  const std::string line = ReadLine(kNumberLineLength, where);
  const std::string_view trimmed = Trimmed(line);
  if (trimmed.empty()) return 0;
  if (!IsDecimalInteger(trimmed)) RunError(kInvalidNumericFormat, where);
  const std::string_view text = WithoutPlus(trimmed);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    RunError(kInvalidNumericFormat, where);
  }
  return value;
}

double TextFile::ReadReal(std::source_location where) {
  const std::string line = ReadLine(kNumberLineLength, where);
  const std::string_view trimmed = Trimmed(line);
  if (trimmed.empty()) return 0.0;
  if (!IsDecimalReal(trimmed)) RunError(kInvalidNumericFormat, where);
  const std::string_view text = WithoutPlus(trimmed);
  double value = 0.0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) {
    RunError(kInvalidNumericFormat, where);
  }
  return value;
}

void TextFile::WriteOut(const char* bytes, std::size_t count, std::source_location where) {
  std::size_t partial = 0;
  if (const int fault = internal::FaultFor(FileOperation::kWrite, name_, &partial)) {
    // A full disk takes what fits; the result does not matter, the fault does.
    if (partial > 0) (void)WriteText(handle_, bytes, std::min(partial, count));
    RunError(fault, where);
  }
  if (const int error = WriteText(handle_, bytes, count)) RunError(error, where);
}

void TextFile::Write(std::string_view text, std::source_location where) {
  CheckOutput(where);
  if (out_capacity_ == 0) {
    if (!text.empty()) WriteOut(text.data(), text.size(), where);
    return;
  }
  while (!text.empty()) {
    const std::size_t room = out_capacity_ - buffer_end_;
    const std::size_t take = std::min(room, text.size());
    std::copy_n(text.data(), take, buffer_.data() + buffer_end_);
    buffer_end_ += take;
    text.remove_prefix(take);
    if (buffer_end_ == out_capacity_) Flush(where);
  }
}

void TextFile::WriteLine(std::string_view text, std::source_location where) {
  Write(text, where);
  Write("\r\n", where);
}

void TextFile::Flush(std::source_location where) {
  CheckOutput(where);
  if (buffer_end_ == 0) return;
  const std::size_t count = buffer_end_;
  buffer_end_ = 0;  // a failed flush is reported once, not at every later call
  WriteOut(buffer_.data(), count, where);
}

void TextFile::Close(std::source_location where) {
  if (!IsOpen()) RunError(kFileNotOpen, where);
  if (writing_) Flush(where);
  const int fault = internal::FaultFor(FileOperation::kClose, name_);
  const int error = host::Close(handle_);
  if (fault != kOk) RunError(fault, where);
  if (error != kOk) RunError(error, where);
}

}  // namespace dos
