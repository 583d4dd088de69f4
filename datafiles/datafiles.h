// The data files of Morvanti: their names, their record layouts and the
// byte-exact encoding of each record, shared by the door and the editor.
//
// Every record is encoded and decoded explicitly, little-endian, whatever the
// host, by walking its one list of fields; nothing relies on struct packing.
// A decoder never trusts a length byte: one above the capacity counts as the
// capacity. Encoders put zeros behind a string's length.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/dos/dos.h"

namespace datafiles {

inline constexpr std::string_view kUserFileName = "MORVANTI.USR";
inline constexpr std::string_view kChoiceFileName = "MORVANTI.MC";
inline constexpr std::string_view kShortFileName = "MORVANTI.KEY";
inline constexpr std::string_view kPromptFileName = "MORVANTI.FIB";
inline constexpr std::string_view kMatchFileName = "MORVANTI.TMP";
inline constexpr std::string_view kHelpFileName = "MORVANTI.HLP";
// Holds no data: a running door and the sysop's tools meet in its locks.
inline constexpr std::string_view kLockFileName = "MORVANTI.LCK";

inline constexpr int kChoiceQuestionCount = 60;  // MORVANTI.MC records 0-59
inline constexpr int kShortQuestionCount = 40;   // MORVANTI.KEY: 0-19 yes/no, 20-39 rating
inline constexpr int kYesNoCount = 20;
inline constexpr int kRatingCount = 20;
inline constexpr int kPromptCount = 20;    // MORVANTI.FIB records 0-19
inline constexpr int kChoiceCount = 20;    // choices A to T
inline constexpr int kAnswerLength = 100;  // a complete AnswerString

// A length-prefixed string of capacity N: a length byte and N bytes, of
// which only `length` count.
template <std::size_t N>
struct PString {
  static constexpr std::size_t kCapacity = N;
  static constexpr std::size_t kEncodedSize = N + 1;

  std::uint8_t length = 0;
  std::array<char, N> chars{};

  PString() = default;
  // Converts like a Pascal string, from any text (cut to the capacity).
  PString(std::string_view text) { Assign(text); }    // NOLINT(google-explicit-constructor)
  PString(const char* text) { Assign(text); }         // NOLINT(google-explicit-constructor)
  PString(const std::string& text) { Assign(text); }  // NOLINT(google-explicit-constructor)

  // Takes the text cut to the capacity.
  void Assign(std::string_view text) {
    length = static_cast<std::uint8_t>(text.size() < N ? text.size() : N);
    chars.fill(0);
    for (std::size_t i = 0; i < length; ++i) chars[i] = text[i];
  }
  std::string_view View() const { return {chars.data(), length}; }
  std::string Str() const { return std::string(View()); }
  bool Empty() const { return length == 0; }
  bool operator==(std::string_view text) const { return View() == text; }
  // A template, so text is never converted (and cut) to be compared.
  template <std::size_t M>
  bool operator==(const PString<M>& other) const {
    return View() == other.View();
  }
};

// The records.
struct UserRecord {  // MORVANTI.USR
  PString<30> Name;
  std::uint8_t Male = 0;
  PString<100> Answers;  // the AnswerString: empty or 100 characters
  std::int16_t Reserved = 0;
  std::int16_t UserNumber = 0;
  PString<8> LastOn;
  std::array<PString<56>, 20> Info;
};
struct ChoiceQuestion {  // MORVANTI.MC
  PString<72> Question;
  std::array<PString<72>, 20> Choices;  // Choices[0] is choice A (1), Choices[19] is T (20)
};
struct ShortQuestion {  // MORVANTI.KEY
  PString<70> Text;
};
struct InfoPrompt {  // MORVANTI.FIB
  PString<16> Label;
};
struct MatchEntry {  // MORVANTI.TMP
  PString<30> Name;
  std::int16_t Percent = 0;
  std::uint8_t Male = 0;
};

// Each record's layout, written once: its fields in file order, each given
// to `field`. Encode and Decode walk these lists, and every size and offset
// below is counted from them. A std::array field is its elements in order.
template <class R, class Record>
concept RecordOf = std::same_as<std::remove_const_t<R>, Record>;

template <RecordOf<UserRecord> R, class F>
constexpr void Fields(R& record, F&& field) {
  field(record.Name);
  field(record.Male);
  field(record.Answers);
  field(record.Reserved);
  field(record.UserNumber);
  field(record.LastOn);
  field(record.Info);
}
template <RecordOf<ChoiceQuestion> R, class F>
constexpr void Fields(R& record, F&& field) {
  field(record.Question);
  field(record.Choices);
}
template <RecordOf<ShortQuestion> R, class F>
constexpr void Fields(R& record, F&& field) {
  field(record.Text);
}
template <RecordOf<InfoPrompt> R, class F>
constexpr void Fields(R& record, F&& field) {
  field(record.Label);
}
template <RecordOf<MatchEntry> R, class F>
constexpr void Fields(R& record, F&& field) {
  field(record.Name);
  field(record.Percent);
  field(record.Male);
}

// The bytes a field takes in a file.
constexpr std::size_t EncodedSize(const std::uint8_t& /*field*/) {
  return 1;
}
constexpr std::size_t EncodedSize(const std::int16_t& /*field*/) {
  return 2;
}
template <std::size_t N>
constexpr std::size_t EncodedSize(const PString<N>& /*field*/) {
  return PString<N>::kEncodedSize;
}
template <class T, std::size_t N>
constexpr std::size_t EncodedSize(const std::array<T, N>& field) {
  return N * EncodedSize(field[0]);
}

// The encoded size of each record type.
template <class Record>
inline constexpr std::size_t kRecordSize = [] {
  const Record record{};
  std::size_t size = 0;
  Fields(record, [&](const auto& field) { size += EncodedSize(field); });
  return size;
}();

// Where a field starts within the encoded record; a member that is not in
// the record's field list gives the record's size.
template <class Record, class Field>
constexpr std::size_t OffsetOf(Field Record::*member) {
  const Record record{};
  const void* const wanted = &(record.*member);
  std::size_t at = 0;
  std::size_t offset = kRecordSize<Record>;
  Fields(record, [&](const auto& field) {
    if (static_cast<const void*>(&field) == wanted) offset = at;
    at += EncodedSize(field);
  });
  return offset;
}

inline constexpr std::size_t kUserRecordSize = kRecordSize<UserRecord>;
inline constexpr std::size_t kChoiceQuestionSize = kRecordSize<ChoiceQuestion>;
inline constexpr std::size_t kShortQuestionSize = kRecordSize<ShortQuestion>;
inline constexpr std::size_t kInfoPromptSize = kRecordSize<InfoPrompt>;
inline constexpr std::size_t kMatchEntrySize = kRecordSize<MatchEntry>;

// Field offsets within the encoded records.
namespace offsets {
inline constexpr std::size_t kUserName = OffsetOf(&UserRecord::Name);
inline constexpr std::size_t kUserMale = OffsetOf(&UserRecord::Male);
inline constexpr std::size_t kUserAnswers = OffsetOf(&UserRecord::Answers);
inline constexpr std::size_t kUserReserved = OffsetOf(&UserRecord::Reserved);
inline constexpr std::size_t kUserNumber = OffsetOf(&UserRecord::UserNumber);
inline constexpr std::size_t kUserLastOn = OffsetOf(&UserRecord::LastOn);
inline constexpr std::size_t kUserInfo = OffsetOf(&UserRecord::Info);  // 20 strings of 57 bytes
inline constexpr std::size_t kMatchName = OffsetOf(&MatchEntry::Name);
inline constexpr std::size_t kMatchPercent = OffsetOf(&MatchEntry::Percent);
inline constexpr std::size_t kMatchMale = OffsetOf(&MatchEntry::Male);
}  // namespace offsets

// Encoding: `bytes` must be exactly the record's size.
void Encode(const UserRecord& record, std::span<std::uint8_t, kUserRecordSize> bytes);
void Encode(const ChoiceQuestion& record, std::span<std::uint8_t, kChoiceQuestionSize> bytes);
void Encode(const ShortQuestion& record, std::span<std::uint8_t, kShortQuestionSize> bytes);
void Encode(const InfoPrompt& record, std::span<std::uint8_t, kInfoPromptSize> bytes);
void Encode(const MatchEntry& record, std::span<std::uint8_t, kMatchEntrySize> bytes);

void Decode(std::span<const std::uint8_t, kUserRecordSize> bytes, UserRecord& record);
void Decode(std::span<const std::uint8_t, kChoiceQuestionSize> bytes, ChoiceQuestion& record);
void Decode(std::span<const std::uint8_t, kShortQuestionSize> bytes, ShortQuestion& record);
void Decode(std::span<const std::uint8_t, kInfoPromptSize> bytes, InfoPrompt& record);
void Decode(std::span<const std::uint8_t, kMatchEntrySize> bytes, MatchEntry& record);

// Typed record access on an open dos::RecordFile: one whole record at the
// file's current position, as the door and the editor read and write them.
template <class Record>
void ReadRecord(dos::RecordFile& file, Record& record,
                std::source_location where = std::source_location::current()) {
  std::array<std::uint8_t, kRecordSize<Record>> bytes;
  file.Read(bytes, where);
  Decode(std::span<const std::uint8_t, kRecordSize<Record>>(bytes), record);
}
template <class Record>
void WriteRecord(dos::RecordFile& file, const Record& record,
                 std::source_location where = std::source_location::current()) {
  std::array<std::uint8_t, kRecordSize<Record>> bytes;
  Encode(record, bytes);
  file.Write(bytes, where);
}

}  // namespace datafiles
