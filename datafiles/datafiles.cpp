// Byte-exact encoding of the records: little-endian integers and
// length-prefixed strings, written and read by walking each record's list of
// fields.
#include "datafiles/datafiles.h"

#include <algorithm>
#include <cstring>

namespace datafiles {
namespace {

// The layouts as files have always held them: a change to a field list that
// moves a byte stops the build here.
static_assert(kUserRecordSize == 1286);
static_assert(kChoiceQuestionSize == 1533);
static_assert(kShortQuestionSize == 71);
static_assert(kInfoPromptSize == 17);
static_assert(kMatchEntrySize == 34);
static_assert(offsets::kUserName == 0 && offsets::kUserMale == 31 && offsets::kUserAnswers == 32);
static_assert(offsets::kUserReserved == 133 && offsets::kUserNumber == 135);
static_assert(offsets::kUserLastOn == 137 && offsets::kUserInfo == 146);
static_assert(offsets::kMatchName == 0 && offsets::kMatchPercent == 31 &&
              offsets::kMatchMale == 33);

// Writes into a record's bytes from the start, field after field.
class Writer {
 public:
  explicit Writer(std::span<std::uint8_t> bytes) : bytes_(bytes) {}

  void operator()(std::uint8_t value) { bytes_[at_++] = value; }
  void operator()(std::int16_t value) {
    const auto bits = static_cast<std::uint16_t>(value);
    (*this)(static_cast<std::uint8_t>(bits & 0xFF));
    (*this)(static_cast<std::uint8_t>(bits >> 8));
  }
  // Zeros behind the length, so equal strings encode to equal bytes.
  template <std::size_t N>
  void operator()(const PString<N>& text) {
    const std::size_t length = std::min<std::size_t>(text.length, N);
    (*this)(static_cast<std::uint8_t>(length));
    std::memcpy(bytes_.data() + at_, text.chars.data(), length);
    std::memset(bytes_.data() + at_ + length, 0, N - length);
    at_ += N;
  }
  template <class T, std::size_t N>
  void operator()(const std::array<T, N>& fields) {
    for (const T& field : fields) (*this)(field);
  }

 private:
  std::span<std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  void operator()(std::uint8_t& value) { value = bytes_[at_++]; }
  void operator()(std::int16_t& value) {
    std::uint8_t low = 0;
    std::uint8_t high = 0;
    (*this)(low);
    (*this)(high);
    value = static_cast<std::int16_t>(static_cast<std::uint16_t>(low | (high << 8)));
  }
  // A length byte above the capacity is taken as the capacity; the bytes
  // behind the length are not kept.
  template <std::size_t N>
  void operator()(PString<N>& text) {
    std::uint8_t length = 0;
    (*this)(length);
    text.length = std::min<std::uint8_t>(length, N);
    text.chars.fill(0);
    std::memcpy(text.chars.data(), bytes_.data() + at_, text.length);
    at_ += N;
  }
  template <class T, std::size_t N>
  void operator()(std::array<T, N>& fields) {
    for (T& field : fields) (*this)(field);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

template <class Record>
void EncodeFields(const Record& record, std::span<std::uint8_t> bytes) {
  Writer out(bytes);
  Fields(record, out);
}
template <class Record>
void DecodeFields(std::span<const std::uint8_t> bytes, Record& record) {
  Reader in(bytes);
  Fields(record, in);
}

}  // namespace

void Encode(const UserRecord& record, std::span<std::uint8_t, kUserRecordSize> bytes) {
  EncodeFields(record, bytes);
}
void Encode(const ChoiceQuestion& record, std::span<std::uint8_t, kChoiceQuestionSize> bytes) {
  EncodeFields(record, bytes);
}
void Encode(const ShortQuestion& record, std::span<std::uint8_t, kShortQuestionSize> bytes) {
  EncodeFields(record, bytes);
}
void Encode(const InfoPrompt& record, std::span<std::uint8_t, kInfoPromptSize> bytes) {
  EncodeFields(record, bytes);
}
void Encode(const MatchEntry& record, std::span<std::uint8_t, kMatchEntrySize> bytes) {
  EncodeFields(record, bytes);
}

void Decode(std::span<const std::uint8_t, kUserRecordSize> bytes, UserRecord& record) {
  DecodeFields(bytes, record);
}
void Decode(std::span<const std::uint8_t, kChoiceQuestionSize> bytes, ChoiceQuestion& record) {
  DecodeFields(bytes, record);
}
void Decode(std::span<const std::uint8_t, kShortQuestionSize> bytes, ShortQuestion& record) {
  DecodeFields(bytes, record);
}
void Decode(std::span<const std::uint8_t, kInfoPromptSize> bytes, InfoPrompt& record) {
  DecodeFields(bytes, record);
}
void Decode(std::span<const std::uint8_t, kMatchEntrySize> bytes, MatchEntry& record) {
  DecodeFields(bytes, record);
}

}  // namespace datafiles
