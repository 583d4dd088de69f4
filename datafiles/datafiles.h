// The data files of Morvanti: their names, their record layouts and the
// byte-exact encoding of each record, shared by the door and the editor.
//
// Every record is encoded and decoded explicitly, little-endian, whatever the
// host; nothing relies on struct packing. A decoder never trusts a length
// byte: one above the capacity counts as the capacity. Encoders put zeros
// behind a string's length.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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

inline constexpr std::size_t kUserRecordSize = 1286;
inline constexpr std::size_t kChoiceQuestionSize = 1533;
inline constexpr std::size_t kShortQuestionSize = 71;
inline constexpr std::size_t kInfoPromptSize = 17;
inline constexpr std::size_t kMatchEntrySize = 34;

// Field offsets within the encoded records.
namespace offsets {
inline constexpr std::size_t kUserName = 0;
inline constexpr std::size_t kUserMale = 31;
inline constexpr std::size_t kUserAnswers = 32;
inline constexpr std::size_t kUserReserved = 133;
inline constexpr std::size_t kUserNumber = 135;
inline constexpr std::size_t kUserLastOn = 137;
inline constexpr std::size_t kUserInfo = 146;  // 20 strings of 57 bytes
inline constexpr std::size_t kMatchName = 0;
inline constexpr std::size_t kMatchPercent = 31;
inline constexpr std::size_t kMatchMale = 33;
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

// The encoded size of each record type.
template <class Record>
inline constexpr std::size_t kRecordSize = 0;
template <>
inline constexpr std::size_t kRecordSize<UserRecord> = kUserRecordSize;
template <>
inline constexpr std::size_t kRecordSize<ChoiceQuestion> = kChoiceQuestionSize;
template <>
inline constexpr std::size_t kRecordSize<ShortQuestion> = kShortQuestionSize;
template <>
inline constexpr std::size_t kRecordSize<InfoPrompt> = kInfoPromptSize;
template <>
inline constexpr std::size_t kRecordSize<MatchEntry> = kMatchEntrySize;

// The locks of MORVANTI.LCK, one byte each. A door holds kDoorRunningSlot
// shared from before it first opens the user file to its end, and the slot of
// its caller's record shared from the moment it finds or appends that record
// (under the user file's lock) to its end. A tool that replaces the whole
// user file holds kDoorRunningSlot exclusive, so no door runs meanwhile; a
// tool that changes one record leaves alone a record whose slot is held,
// since the door would write its own copy of it back.
inline constexpr std::int64_t kDoorRunningSlot = 0;
constexpr std::int64_t CallerSlot(std::int64_t record) {
  return 1 + record;
}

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

// Changes record `number` as the file holds it now, not as it was read some
// time ago: another program may have written it meanwhile, and what it
// wrote to the fields that `change` leaves alone is kept. Under an exclusive
// lock on the record: reads it into `record` (a record the file does not
// hold yet is taken as `record` stands), applies `change` to it and writes
// it back. The lock is given back before it returns.
template <class Record, class Change>
void UpdateRecord(dos::RecordFile& file, std::int64_t number, Record& record, Change change,
                  std::source_location where = std::source_location::current()) {
  file.Lock(number, 1, dos::RecordFile::LockKind::kExclusive, where);
  if (number < file.Size(where)) {
    file.Seek(number, where);
    ReadRecord(file, record, where);
  }
  change(record);
  file.Seek(number, where);
  WriteRecord(file, record, where);
  file.Unlock(number, 1, where);
}

}  // namespace datafiles
