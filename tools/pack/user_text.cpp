// The user file as text for the sysop: the user list, and the export that
// reads back into the very same bytes.
#include <algorithm>
#include <array>
#include <bitset>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "tools/pack/lines.h"
#include "tools/pack/pack.h"

namespace question_pack {
namespace {

using namespace lines;
namespace offsets = datafiles::offsets;

constexpr std::size_t kRegistryLineSize = datafiles::PString<56>::kEncodedSize;

// The string fields of a record, where they lie and how the text names them.
struct StringField {
  std::string key;
  std::size_t offset;
  std::size_t capacity;
};

const std::vector<StringField>& StringFields() {
  static const std::vector<StringField> fields = [] {
    std::vector<StringField> all = {{"name", offsets::kUserName, 30},
                                    {"last-on", offsets::kUserLastOn, 8},
                                    {"answers", offsets::kUserAnswers, 100}};
    for (int i = 0; i < datafiles::kPromptCount; ++i) {
      all.push_back({"info " + std::to_string(i + 1),
                     offsets::kUserInfo + static_cast<std::size_t>(i) * kRegistryLineSize, 56});
    }
    return all;
  }();
  return fields;
}
const StringField& NameField() {
  return StringFields()[0];
}
constexpr std::size_t kAnswersIndex = 2;  // of the answers among StringFields
const StringField& AnswersField() {
  return StringFields()[kAnswersIndex];
}

// Every key a record may give, by a number: the parser notes which came,
// and where their values go, without comparing strings.
constexpr std::size_t kStringFieldCount = 3 + datafiles::kPromptCount;
using KeyId = std::size_t;
constexpr KeyId kSexKey = 0;
constexpr KeyId kNumberKey = 1;
constexpr KeyId kReservedKey = 2;
// Then each string field's text, " behind" and " length", in field order.
constexpr KeyId kFirstStringKey = 3;
constexpr std::size_t kKeyCount = kFirstStringKey + 3 * kStringFieldCount;

// Looked up by the key as it stands in the line, without a copy.
struct KeyHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
};

// A line's start compared with a key and its colon in two loads that lie
// inside both: the first and the last eight bytes, or four for a key of
// fewer than eight.
class LineStart {
 public:
  LineStart() = default;
  explicit LineStart(std::string_view start)
      : size_(start.size()), head_(Load(start.data())), tail_(Load(start.data() + Tail())) {}
  bool Begins(std::string_view line) const {
    return line.size() >= size_ && Load(line.data()) == head_ &&
           Load(line.data() + Tail()) == tail_;
  }
  std::size_t size() const { return size_; }

 private:
  std::size_t Tail() const { return size_ - (size_ >= 8 ? 8 : 4); }
  std::uint64_t Load(const char* at) const {
    if (size_ >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, at, sizeof word);
      return word;
    }
    std::uint32_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
  }
  std::size_t size_ = 0;
  std::uint64_t head_ = 0;
  std::uint64_t tail_ = 0;
};

// Each key by its id, and the ids in the order an export writes a record's
// keys: an exported text's next key is found by comparing it with the one
// or two that come next in that order, before any lookup.
struct KeyOrder {
  std::array<std::string, kKeyCount> names;
  std::array<LineStart, kKeyCount> with_colon;  // each name as a line starts with it
  std::vector<KeyId> exported;
  // From each place in that order, the places of the next three keys, the
  // rare " length" and " behind" last.
  struct Next {
    std::array<std::uint8_t, 3> at{};
    std::size_t count = 0;
  };
  std::vector<Next> next;
};
const KeyOrder& ExportOrder() {
  static const KeyOrder order = [] {
    KeyOrder all;
    all.names[kSexKey] = "sex";
    all.names[kNumberKey] = "number";
    all.names[kReservedKey] = "reserved";
    const auto add_string = [&](std::size_t i) {
      const std::string& name = StringFields()[i].key;
      all.names[kFirstStringKey + 3 * i] = name;
      all.names[kFirstStringKey + 3 * i + 1] = name + " behind";
      all.names[kFirstStringKey + 3 * i + 2] = name + " length";
      for (const std::size_t kind : {0, 2, 1})
        all.exported.push_back(kFirstStringKey + 3 * i + kind);
    };
    add_string(0);
    for (const KeyId id : {kSexKey, kNumberKey, kReservedKey}) all.exported.push_back(id);
    for (std::size_t i = 1; i < StringFields().size(); ++i) add_string(i);
    for (KeyId id = 0; id < kKeyCount; ++id) all.with_colon[id] = LineStart(all.names[id] + ':');
    const auto rare = [](KeyId id) {
      return id >= kFirstStringKey && (id - kFirstStringKey) % 3 != 0;
    };
    for (std::size_t from = 0; from < all.exported.size(); ++from) {
      KeyOrder::Next next;
      const std::size_t last = std::min(from + 3, all.exported.size());
      for (const bool rare_ones : {false, true}) {
        for (std::size_t at = from; at < last; ++at) {
          if (rare(all.exported[at]) == rare_ones)
            next.at[next.count++] = static_cast<std::uint8_t>(at);
        }
      }
      all.next.push_back(next);
    }
    return all;
  }();
  return order;
}

std::optional<KeyId> KeyIdOf(std::string_view key) {
  using Ids = std::unordered_map<std::string, KeyId, KeyHash, std::equal_to<>>;
  static const Ids ids = [] {
    Ids all;
    for (KeyId id = 0; id < kKeyCount; ++id) all.emplace(ExportOrder().names[id], id);
    return all;
  }();
  const auto found = ids.find(key);
  if (found == ids.end()) return std::nullopt;
  return found->second;
}

std::int16_t Int16At(UserBytes bytes, std::size_t offset) {
  return static_cast<std::int16_t>(
      static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8)));
}

// A field's text as the door reads it: a length above the capacity counts
// as the capacity.
std::string_view TextOf(UserBytes bytes, const StringField& field) {
  const std::size_t length = std::min<std::size_t>(bytes[field.offset], field.capacity);
  return {reinterpret_cast<const char*>(bytes.data() + field.offset + 1), length};
}

std::string SexText(std::uint8_t male) {
  if (male == 0) return "F";
  if (male == 1) return "M";
  return std::to_string(male);
}

constexpr std::uint64_t kOnes = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// Whether each of the eight bytes of `word` lies from `low` to `high`
// (both below 0x80): the high bit of each byte's sum says on which side of
// a bound it lies, and no sum carries into the next byte.
constexpr bool AllBytesFrom(std::uint64_t word, std::uint8_t low, std::uint8_t high) {
  const std::uint64_t at_least_low = word + kOnes * (0x80U - low);
  const std::uint64_t above_high = word + kOnes * (0x7FU - high);
  return ((word | ~at_least_low | above_high) & kHighBits) == 0;
}

// The high bit of each byte of `word` that is 0, and no other bit.
constexpr std::uint64_t ZeroBytes(std::uint64_t word) {
  constexpr std::uint64_t kLowBits = ~kHighBits;
  return ~(((word & kLowBits) + kLowBits) | word | kLowBits);
}

// Whether each of the eight bytes of `word` is `one` or `other`.
constexpr bool AllBytesEither(std::uint64_t word, std::uint8_t one, std::uint8_t other) {
  return (ZeroBytes(word ^ (kOnes * one)) | ZeroBytes(word ^ (kOnes * other))) == kHighBits;
}

std::uint64_t WordAt(std::string_view text, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, text.data() + at, sizeof word);
  return word;
}

// Whether 100 answers are what the questionnaire stores. Every record of the
// file passes through here, so they are looked at eight at a time, the last
// word of each kind overlapping the one before it.
bool IsSoundAnswerSet(std::string_view answers) {
  bool sound = true;
  for (const std::size_t at : {0, 8, 16, 24, 32, 40, 48, 52}) {
    sound &= AllBytesFrom(WordAt(answers, at), 'A', 'T');
  }
  for (const std::size_t at : {60, 68, 72}) sound &= AllBytesEither(WordAt(answers, at), 'Y', 'N');
  for (const std::size_t at : {80, 88, 92}) sound &= AllBytesFrom(WordAt(answers, at), '1', '5');
  return sound;
}

// The first answer that is not what the questionnaire stores, or "".
std::string AnswerFault(std::string_view answers) {
  if (answers.size() != static_cast<std::size_t>(datafiles::kAnswerLength)) {
    return "answers hold " + std::to_string(answers.size()) + " characters; a complete set has 100";
  }
  // The message is built only for the answer at fault.
  if (IsSoundAnswerSet(answers)) return "";
  const auto at = [&](std::size_t i) {
    return "answer " + std::to_string(i + 1) + " is " + Quoted(EscapeText(answers.substr(i, 1)));
  };
  for (std::size_t i = 0; i < answers.size(); ++i) {
    const char c = answers[i];
    if (i < 60 && (c < 'A' || c > 'T')) return at(i) + "; answers 1 to 60 are letters A to T";
    if (i >= 60 && i < 80 && c != 'Y' && c != 'N') return at(i) + "; answers 61 to 80 are Y or N";
    if (i >= 80 && (c < '1' || c > '5')) return at(i) + "; answers 81 to 100 are digits 1 to 5";
  }
  return "";
}

// Answers in groups of ten when they are a complete set; otherwise every
// blank escaped, since the reader drops the blanks between groups.
std::string AnswersText(std::string_view answers) {
  if (!answers.empty() && AnswerFault(answers).empty()) {
    std::string grouped;
    for (std::size_t i = 0; i < answers.size(); i += 10) {
      if (i > 0) grouped += ' ';
      grouped += answers.substr(i, 10);
    }
    return grouped;
  }
  std::string escaped;
  for (const char c : EscapeText(answers)) {
    if (c == ' ') {
      escaped += "\\s";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// What is left of `bytes` without the zeros at its end. Most fields have
// nothing behind their text, so whole words of zeros are passed at a time.
std::span<const std::uint8_t> WithoutTrailingZeros(std::span<const std::uint8_t> bytes) {
  std::size_t end = bytes.size();
  for (std::uint64_t word = 0; end >= sizeof word; end -= sizeof word) {
    std::memcpy(&word, bytes.data() + end - sizeof word, sizeof word);
    if (word != 0) break;
  }
  while (end > 0 && bytes[end - 1] == 0) --end;
  return bytes.first(end);
}

std::string HexBytes(std::span<const std::uint8_t> bytes) {
  std::string hex;
  for (const std::uint8_t byte : bytes) hex += HexByte(byte);
  return hex;
}

constexpr std::size_t kTailBytesPerLine = 32;

constexpr std::string_view kUserTextHeader =
    "# Morvanti user file (MORVANTI.USR), record by record, every field as it\n"
    "# lies. Read back with: morvanti-pack import FILE DIR\n"
    "#\n"
    "# Each record starts with [user N], N its place in the file from 1 (import\n"
    "# writes the records in the order given). sex is F, M or the byte stored;\n"
    "# number and reserved are 16-bit numbers; answers are 60 letters A to T, 20\n"
    "# Y or N and 20 digits 1 to 5, or empty for a user who has not answered.\n"
    "# Texts are escaped as in a question pack: \\\\ a backslash, \\c a Ctrl-C,\n"
    "# \\s a blank, \\xHH any byte. A record whose fields are all empty and zero\n"
    "# is a deleted user's, which compact removes.\n"
    "#\n"
    "# So that the file comes back byte for byte, a text may be followed by\n"
    "# \"KEY behind: HEX\", the bytes stored behind it (of no meaning to the\n"
    "# door), and a length byte above the field's capacity by \"KEY length: N\";\n"
    "# a partial record at the end of the file is kept as [tail] with its bytes.\n";

// ---------------------------------------------------------------------------
// Reading the text back.

std::optional<int> SignedNumber(std::string_view text) {
  const bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  const auto number = LeadingNumber(text);
  if (!number || !text.empty()) return std::nullopt;
  return negative ? -*number : *number;
}

bool ParseHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigit(text[i]);
    const int low = HexDigit(text[i + 1]);
    if (high < 0 || low < 0) return false;
    bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
  }
  return true;
}

}  // namespace

class UserTextParser {
 public:
  UserTextParser(std::string_view file_name, UserFileSink file, std::vector<Error>& errors,
                 std::vector<Error>& warnings)
      : file_name_(file_name), file_(std::move(file)), errors_(errors), warnings_(warnings) {}

  void Line(int number, std::string_view line) {
    line_ = number;
    if (record_line_ != 0 && !in_tail_ && ExportedField(line)) return;
    line = TrimLeft(line);
    if (line.empty() || line.front() == '#') return;
    if (line.front() == '[') return Header(line);
    if (in_tail_) return TailLine(line);
    if (record_line_ == 0) return Fail("expected [user N] to start a record");
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(R"(expected "key: value")");
    Field(TrimRight(line.substr(0, colon)), TrimLeft(line.substr(colon + 1)));
  }

  void Finish(int last_line) {
    line_ = std::max(last_line, 1);
    EndRecord();
    if (in_tail_ && tail_.empty()) Fail("[tail] holds no bytes");
    if (!tail_.empty()) {
      Warn(tail_line_, "a partial record of " + std::to_string(tail_.size()) +
                           " bytes ends the file; the door never reads it");
    }
    if (!tail_.empty()) file_(tail_);
  }

 private:
  struct Pending {
    std::string text;
    std::optional<int> length;
    std::vector<std::uint8_t> behind;
    int behind_line = 0;
  };

  void Fail(std::string message) { errors_.push_back({file_name_, line_, std::move(message)}); }
  void Warn(int line, const std::string& message) {
    warnings_.push_back({file_name_, line, "warning: " + message});
  }

  void Header(std::string_view line) {
    EndRecord();
    if (in_tail_) return Fail("nothing follows [tail], the end of the file");
    if (line == "[tail]") {
      in_tail_ = true;
      tail_line_ = line_;
      return;
    }
    std::string_view rest = line;
    if (rest.starts_with("[user") && rest.ends_with(']')) {
      rest = TrimLeft(rest.substr(5, rest.size() - 6));
      // Any record number: the export of a file of any size reads back.
      if (std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return StartRecord();
      }
    }
    Fail("expected [user N] or [tail]");
  }

  void StartRecord() {
    record_line_ = line_;
    // Reset in place, without building and freeing 23 texts for each record.
    record_.male = 0;
    record_.number = 0;
    record_.reserved = 0;
    for (Pending& string : record_.strings) {
      string.text.clear();
      string.length.reset();
      string.behind.clear();
      string.behind_line = 0;
    }
    record_.given.reset();
    next_key_ = 0;
    have_.reset();
    unknown_have_.clear();
  }

  bool Once(std::string_view key, std::optional<KeyId> id) {
    const bool first = id ? !have_.test(*id) : unknown_have_.insert(std::string(key)).second;
    if (!first) {
      Fail(std::string(key) + " is given twice");
      return false;
    }
    if (id) have_.set(*id);
    return true;
  }

  // The key's id: the next keys in export order are tried first, the
  // optional " length" and " behind" of a text among them.
  std::optional<KeyId> IdOf(std::string_view key) {
    const std::vector<KeyId>& exported = order_.exported;
    const std::size_t last = std::min(next_key_ + 3, exported.size());
    for (std::size_t at = next_key_; at < last; ++at) {
      if (order_.names[exported[at]] == key) {
        next_key_ = at + 1;
        return exported[at];
      }
    }
    return KeyIdOf(key);
  }

  // A line as an export writes it: one of the keys that come next in export
  // order at the very start, its colon right behind it. Read as any other
  // line with that key would be; false for every other line.
  bool ExportedField(std::string_view line) {
    // No line begins with two keys, so the order of the tries changes nothing
    // but their number.
    if (next_key_ >= order_.next.size()) return false;
    const KeyOrder::Next& next = order_.next[next_key_];
    for (std::size_t i = 0; i < next.count; ++i) {
      const std::size_t at = next.at[i];
      const KeyId id = order_.exported[at];
      const LineStart& start = order_.with_colon[id];
      if (!start.Begins(line)) continue;
      next_key_ = at + 1;
      Field(order_.names[id], id, TrimLeft(line.substr(start.size())));
      return true;
    }
    return false;
  }

  void Field(std::string_view key, std::string_view value) { Field(key, IdOf(key), value); }

  void Field(std::string_view key, std::optional<KeyId> id, std::string_view value) {
    if (!Once(key, id)) return;
    if (id == kSexKey) return Sex(value);
    if (id == kNumberKey || id == kReservedKey) {
      const auto number = SignedNumber(value);
      if (!number || *number < -32768 || *number > 32767) {
        return Fail(std::string(key) + " is a number from -32768 to 32767");
      }
      (id == kNumberKey ? record_.number : record_.reserved) = static_cast<std::int16_t>(*number);
      return;
    }
    if (id) {
      const std::size_t index = (*id - kFirstStringKey) / 3;
      record_.given.set(index);
      switch ((*id - kFirstStringKey) % 3) {
        case 0:
          return Text(index, value);
        case 1:
          return Behind(index, value);
        default:
          return Length(index, value);
      }
    }
    Fail("unknown key " + Quoted(key) +
         "; the keys are name, sex, number, reserved, last-on, answers and info 1 to info 20, "
         "each text's with \" behind\" and \" length\"");
  }

  void Sex(std::string_view value) {
    if (value == "F" || value == "M") {
      record_.male = value == "M" ? 1 : 0;
      return;
    }
    const auto number = SignedNumber(value);
    if (!number || *number < 0 || *number > 255) return Fail("sex is F, M or a byte 0 to 255");
    record_.male = static_cast<std::uint8_t>(*number);
  }

  // Into the record's own buffer, which keeps its room from one record to
  // the next.
  void Text(std::size_t index, std::string_view value) {
    const StringField& field = fields_[index];
    std::string& text = record_.strings[index].text;
    // Most of a record's texts are empty, and most answers a sound set in
    // the export's groups: neither holds anything to unescape.
    if (value.empty()) return text.clear();
    if (index == kAnswersIndex && GroupedSoundAnswers(value, text)) return;
    if (index == kAnswersIndex) {
      grouped_.assign(value);
      std::erase(grouped_, ' ');
      value = grouped_;
    }
    std::string message;
    if (!UnescapeText(value, text, message)) {
      text.clear();
      return Fail(field.key + ": " + message);
    }
    if (text.size() > field.capacity) {
      Fail(field.key + " has " + std::to_string(text.size()) + " characters; it holds at most " +
           std::to_string(field.capacity));
      text.clear();
    }
  }

  // Ten groups of ten answers, one blank between groups, the whole a sound
  // set: into `answers` as they stand without the blanks.
  static bool GroupedSoundAnswers(std::string_view value, std::string& answers) {
    constexpr std::size_t kGroup = 10;
    constexpr std::size_t kGrouped =
        datafiles::kAnswerLength + datafiles::kAnswerLength / kGroup - 1;
    if (value.size() != kGrouped) return false;
    std::array<char, datafiles::kAnswerLength> ungrouped;
    bool blanks = true;
    for (std::size_t group = 0; group < datafiles::kAnswerLength / kGroup; ++group) {
      const std::size_t at = group * (kGroup + 1);
      if (group > 0) blanks &= value[at - 1] == ' ';
      std::memcpy(ungrouped.data() + group * kGroup, value.data() + at, kGroup);
    }
    const std::string_view set(ungrouped.data(), ungrouped.size());
    if (!blanks || !IsSoundAnswerSet(set)) return false;
    answers.assign(set);
    return true;
  }

  void Behind(std::size_t index, std::string_view value) {
    const StringField& field = fields_[index];
    Pending& string = record_.strings[index];
    string.behind_line = line_;
    if (!ParseHex(value, string.behind))
      Fail(field.key + " behind: pairs of hex digits, as in 00A5");
  }

  void Length(std::size_t index, std::string_view value) {
    const StringField& field = fields_[index];
    const auto number = SignedNumber(value);
    if (!number || *number <= static_cast<int>(field.capacity) || *number > 255) {
      return Fail(field.key + " length: a length byte above the capacity of " +
                  std::to_string(field.capacity) + ", at most 255");
    }
    record_.strings[index].length = *number;
  }

  void TailLine(std::string_view line) {
    const auto colon = line.find(':');
    std::vector<std::uint8_t> bytes;
    if (colon == std::string_view::npos || TrimRight(line.substr(0, colon)) != "bytes" ||
        !ParseHex(TrimLeft(line.substr(colon + 1)), bytes)) {
      return Fail("[tail] holds lines \"bytes: HEX\"");
    }
    tail_.insert(tail_.end(), bytes.begin(), bytes.end());
    if (tail_.size() >= datafiles::kUserRecordSize) {
      Fail("[tail] holds a whole record or more; a tail is shorter than a record");
    }
  }

  void EndRecord() {
    if (record_line_ == 0) return;
    const int line = line_;
    line_ = record_line_;
    for (const auto& [id, key] : {std::pair{kFirstStringKey, "name"}, std::pair{kSexKey, "sex"},
                                  std::pair{kNumberKey, "number"}}) {
      if (!have_.test(id)) Fail(std::string("this record has no ") + key);
    }
    std::array<std::uint8_t, datafiles::kUserRecordSize> bytes{};
    bytes[offsets::kUserMale] = record_.male;
    bytes[offsets::kUserReserved] = static_cast<std::uint8_t>(record_.reserved & 0xFF);
    bytes[offsets::kUserReserved + 1] = static_cast<std::uint8_t>((record_.reserved >> 8) & 0xFF);
    bytes[offsets::kUserNumber] = static_cast<std::uint8_t>(record_.number & 0xFF);
    bytes[offsets::kUserNumber + 1] = static_cast<std::uint8_t>((record_.number >> 8) & 0xFF);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      const Pending& string = record_.strings[i];
      // An empty text with nothing behind it leaves its zeros as they are.
      const bool empty = string.text.empty() && string.behind.empty() && !string.length;
      if (record_.given.test(i) && !empty) PlaceString(fields_[i], string, bytes);
    }
    for (const auto& fault : RecordFaults(bytes)) Warn(record_line_, fault);
    file_(bytes);
    record_line_ = 0;
    line_ = line;
  }

  // The text, the bytes behind it, and the length byte. An export gives
  // the bytes behind as they lie, at most the capacity less the text: a text
  // edited to be longer covers the first of them. More bytes behind than the
  // field holds come from no export, and are a fault rather than something
  // to drop.
  void PlaceString(const StringField& field, const Pending& string,
                   std::array<std::uint8_t, datafiles::kUserRecordSize>& bytes) {
    if (string.behind.size() > field.capacity) {
      const int line = line_;
      line_ = string.behind_line;
      Fail(field.key + " behind: " + std::to_string(string.behind.size()) +
           " bytes; the field holds " + std::to_string(field.capacity) +
           " bytes of text and bytes behind it");
      line_ = line;
      return;
    }
    std::uint8_t* chars = bytes.data() + field.offset + 1;
    // As bytes, so that the copy is one move and not a conversion a byte at a time.
    std::copy_n(reinterpret_cast<const std::uint8_t*>(string.text.data()), string.text.size(),
                chars);
    const std::size_t room = field.capacity - string.text.size();
    const std::size_t covered = string.behind.size() - std::min(room, string.behind.size());
    std::copy(string.behind.begin() + static_cast<std::ptrdiff_t>(covered), string.behind.end(),
              chars + string.text.size());
    bytes[field.offset] = static_cast<std::uint8_t>(string.text.size());
    if (string.length) {
      if (string.text.size() != field.capacity) {
        return Fail(field.key + " length: a length above the capacity needs a text of all " +
                    std::to_string(field.capacity) + " characters");
      }
      bytes[field.offset] = static_cast<std::uint8_t>(*string.length);
    }
  }

  struct Record {
    std::uint8_t male = 0;
    std::int16_t number = 0;
    std::int16_t reserved = 0;
    // By the field's place in StringFields, and whether any of its keys
    // was given.
    std::array<Pending, kStringFieldCount> strings;
    std::bitset<kStringFieldCount> given;
  };

  const std::vector<StringField>& fields_ = StringFields();
  const KeyOrder& order_ = ExportOrder();
  std::string file_name_;
  UserFileSink file_;
  std::vector<Error>& errors_;
  std::vector<Error>& warnings_;
  int line_ = 0;
  int record_line_ = 0;  // the [user] line of the record being read
  Record record_;
  std::size_t next_key_ = 0;  // where the record's keys stand in export order
  std::string grouped_;       // the answers without their grouping blanks
  std::bitset<kKeyCount> have_;
  std::set<std::string> unknown_have_;  // keys of no field, each reported once
  bool in_tail_ = false;
  int tail_line_ = 0;
  std::vector<std::uint8_t> tail_;
};

bool IsDeletedRecord(UserBytes record) {
  return std::all_of(record.begin(), record.end(), [](std::uint8_t byte) { return byte == 0; });
}

std::vector<std::string> RecordFaults(UserBytes record) {
  std::vector<std::string> faults;
  const auto& fields = StringFields();
  for (const auto& field : fields) {
    if (record[field.offset] > field.capacity) {
      faults.push_back(field.key + ": length byte " + std::to_string(record[field.offset]) +
                       " above the capacity of " + std::to_string(field.capacity));
    }
  }
  const std::string_view answers = TextOf(record, AnswersField());
  if (!answers.empty()) {
    if (std::string fault = AnswerFault(answers); !fault.empty()) faults.push_back(fault);
  }
  if (record[offsets::kUserMale] > 1) {
    faults.push_back("sex byte " + std::to_string(record[offsets::kUserMale]) +
                     "; the door writes 0 for F and 1 for M");
  }
  return faults;
}

std::string UserListHeading() {
  return "record  number  sex  last on   answered  registry  alias\n";
}

std::string UserListLine(std::int64_t record, UserBytes bytes) {
  char head[32];
  std::snprintf(head, sizeof head, "%6lld  ", static_cast<long long>(record));
  std::string line = head;
  if (IsDeletedRecord(bytes)) return line + "(deleted)\n";
  std::snprintf(head, sizeof head, "%6d  %-3s  ", Int16At(bytes, offsets::kUserNumber),
                SexText(bytes[offsets::kUserMale]).c_str());
  line += head;
  std::string last_on = EscapeText(TextOf(bytes, StringFields()[1]));
  last_on.resize(std::max<std::size_t>(last_on.size(), 8), ' ');
  line += last_on + "  ";
  line += TextOf(bytes, AnswersField()).empty() ? "no        " : "yes       ";
  bool registry = false;
  const auto& fields = StringFields();
  for (std::size_t i = 3; i < fields.size(); ++i) {
    registry = registry || !TextOf(bytes, fields[i]).empty();
  }
  line += registry ? "yes       " : "no        ";
  line += EscapeText(TextOf(bytes, NameField()));
  return line + "\n";
}

std::string UserTextHeader() {
  return std::string(kUserTextHeader);
}

void AppendUserText(std::string& text, std::int64_t record, UserBytes bytes) {
  text += "\n[user " + std::to_string(record) + "]\n";
  const auto line = [&](std::string_view key, std::string_view value) {
    text += key;
    text += ':';
    if (!value.empty()) {
      text += ' ';
      text += value;
    }
    text += '\n';
  };
  const auto string = [&](const StringField& field) {
    const std::string_view value = TextOf(bytes, field);
    line(field.key, &field == &AnswersField() ? AnswersText(value) : EscapeText(value));
    if (bytes[field.offset] > field.capacity) {
      line(field.key + " length", std::to_string(bytes[field.offset]));
    }
    const auto behind = WithoutTrailingZeros(
        bytes.subspan(field.offset + 1 + value.size(), field.capacity - value.size()));
    if (!behind.empty()) line(field.key + " behind", HexBytes(behind));
  };
  string(NameField());
  line("sex", SexText(bytes[offsets::kUserMale]));
  line("number", std::to_string(Int16At(bytes, offsets::kUserNumber)));
  line("reserved", std::to_string(Int16At(bytes, offsets::kUserReserved)));
  const auto& fields = StringFields();
  for (std::size_t i = 1; i < fields.size(); ++i) string(fields[i]);
}

void AppendUserTail(std::string& text, std::span<const std::uint8_t> tail) {
  text += "\n[tail]\n";
  for (std::size_t at = 0; at < tail.size(); at += kTailBytesPerLine) {
    text += "bytes: " + HexBytes(tail.subspan(at, std::min(kTailBytesPerLine, tail.size() - at)));
    text += '\n';
  }
}

std::string OverlongLineMessage() {
  return "a line longer than " + std::to_string(kLongestLine) +
         " bytes, which no text of this kind holds; reading stopped here";
}

int LineLengthGuard::Overlong(std::string_view piece) {
  if (ended_) return 0;
  if (const auto end = piece.find(kCtrlZ); end != std::string_view::npos) {
    piece = piece.substr(0, end);
    ended_ = true;
  }
  for (auto end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
    if (length_ + end > kLongestLine) return line_;
    ++line_;
    length_ = 0;
    piece.remove_prefix(end + 1);
  }
  length_ += piece.size();
  return length_ > kLongestLine ? line_ : 0;
}

UserTextReader::UserTextReader(std::string_view file_name, UserFileSink file,
                               std::vector<Error>& errors, std::vector<Error>& warnings)
    : parser_(std::make_unique<UserTextParser>(file_name, std::move(file), errors, warnings)),
      file_name_(file_name),
      errors_(errors),
      errors_before_(errors.size()) {}

UserTextReader::~UserTextReader() = default;

// Lines as ForEachLine cuts them, also when a line is split between pieces:
// the text ends at a Ctrl-Z, and every line feed ends a line.
void UserTextReader::Feed(std::string_view piece) {
  if (ended_) return;
  if (const auto end = piece.find(kCtrlZ); end != std::string_view::npos) {
    piece = piece.substr(0, end);
    ended_ = true;
  }
  for (auto end = piece.find('\n'); end != std::string_view::npos; end = piece.find('\n')) {
    if (partial_.size() + end > kLongestLine) return Overlong();
    if (partial_.empty()) {
      parser_->Line(++lines_, TrimRight(piece.substr(0, end)));
    } else {
      partial_.append(piece.substr(0, end));
      parser_->Line(++lines_, TrimRight(partial_));
      partial_.clear();
    }
    piece.remove_prefix(end + 1);
  }
  if (partial_.size() + piece.size() > kLongestLine) return Overlong();
  partial_.append(piece);
}

void UserTextReader::Overlong() {
  errors_.push_back({file_name_, lines_ + 1, OverlongLineMessage()});
  partial_.clear();
  ended_ = true;
  overlong_ = true;
}

bool UserTextReader::Finish() {
  // The record the overlong line cut short is no fault of its own.
  if (overlong_) return false;
  if (!partial_.empty()) parser_->Line(++lines_, TrimRight(partial_));
  partial_.clear();
  parser_->Finish(lines_);
  return errors_.size() == errors_before_;
}

bool ParseUserText(std::string_view text, std::string_view file_name,
                   std::vector<std::uint8_t>& file, std::vector<Error>& errors,
                   std::vector<Error>& warnings) {
  file.clear();
  UserTextReader reader(
      file_name,
      [&](std::span<const std::uint8_t> bytes) {
        file.insert(file.end(), bytes.begin(), bytes.end());
      },
      errors, warnings);
  reader.Feed(text);
  return reader.Finish();
}

}  // namespace question_pack
