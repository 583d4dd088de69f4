// Byte-exact encoding of the records: little-endian integers and
// length-prefixed strings, written field by field at their offsets.
#include "datafiles/datafiles.h"

#include <algorithm>
#include <cstring>

namespace datafiles {
namespace {

static_assert(offsets::kUserInfo + 20 * PString<56>::kEncodedSize == kUserRecordSize);
static_assert(offsets::kUserLastOn + PString<8>::kEncodedSize == offsets::kUserInfo);
static_assert(21 * PString<72>::kEncodedSize == kChoiceQuestionSize);
static_assert(PString<70>::kEncodedSize == kShortQuestionSize);
static_assert(PString<16>::kEncodedSize == kInfoPromptSize);
static_assert(offsets::kMatchMale + 1 == kMatchEntrySize);

// Writes into a record's bytes from the start, field after field.
class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  void Byte(std::uint8_t value) { bytes_[at_++] = value; }
  void Int16(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    Byte(static_cast<std::uint8_t>(bits & 0xFF));
    Byte(static_cast<std::uint8_t>(bits >> 8));
  }
  // Zeros behind the length, so equal strings encode to equal bytes.
  template <std::size_t N>
  void String(const PString<N>& text) {
    const std::size_t length = std::min<std::size_t>(text.length, N);
    Byte(static_cast<std::uint8_t>(length));
    std::memcpy(bytes_.data() + at_, text.chars.data(), length);
    std::memset(bytes_.data() + at_ + length, 0, N - length);
    at_ += N;
  }

 private:
  std::span<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t Byte() { return bytes_[at_++]; }
  std::int16_t Int16() {
    const std::uint8_t low = Byte();
    const std::uint8_t high = Byte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  // A length byte above the capacity is taken as the capacity; the bytes
  // behind the length are not kept.
  template <std::size_t N>
  void String(PString<N>& text) {
    const std::size_t length = std::min<std::size_t>(Byte(), N);
    text.length = static_cast<std::uint8_t>(length);
    text.chars.fill(0);
    std::memcpy(text.chars.data(), bytes_.data() + at_, length);
    at_ += N;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

}  // namespace

void Encode(const UserRecord& record, std::span<std::uint8_t, kUserRecordSize> bytes) {
  Writer out(bytes);
  out.String(record.Name);
  out.Byte(record.Male);
  out.String(record.Answers);
  out.Int16(record.Reserved);
  out.Int16(record.UserNumber);
  out.String(record.LastOn);
  for (const auto& line : record.Info) out.String(line);
}

void Encode(const ChoiceQuestion& record, std::span<std::uint8_t, kChoiceQuestionSize> bytes) {
  Writer out(bytes);
  out.String(record.Question);
  for (const auto& choice : record.Choices) out.String(choice);
}

void Encode(const ShortQuestion& record, std::span<std::uint8_t, kShortQuestionSize> bytes) {
  Writer(bytes).String(record.Text);
}

void Encode(const InfoPrompt& record, std::span<std::uint8_t, kInfoPromptSize> bytes) {
  Writer(bytes).String(record.Label);
}

void Encode(const MatchEntry& record, std::span<std::uint8_t, kMatchEntrySize> bytes) {
  Writer out(bytes);
  out.String(record.Name);
  out.Int16(record.Percent);
  out.Byte(record.Male);
}

void Decode(std::span<const std::uint8_t, kUserRecordSize> bytes, UserRecord& record) {
  Reader in(bytes);
  in.String(record.Name);
  record.Male = in.Byte();
  in.String(record.Answers);
  record.Reserved = in.Int16();
  record.UserNumber = in.Int16();
  in.String(record.LastOn);
  for (auto& line : record.Info) in.String(line);
}

void Decode(std::span<const std::uint8_t, kChoiceQuestionSize> bytes, ChoiceQuestion& record) {
  Reader in(bytes);
  in.String(record.Question);
  for (auto& choice : record.Choices) in.String(choice);
}

void Decode(std::span<const std::uint8_t, kShortQuestionSize> bytes, ShortQuestion& record) {
  Reader(bytes).String(record.Text);
}

void Decode(std::span<const std::uint8_t, kInfoPromptSize> bytes, InfoPrompt& record) {
  Reader(bytes).String(record.Label);
}

void Decode(std::span<const std::uint8_t, kMatchEntrySize> bytes, MatchEntry& record) {
  Reader in(bytes);
  in.String(record.Name);
  record.Percent = in.Int16();
  record.Male = in.Byte();
}

}  // namespace datafiles
