/*
 * Turns the text forms of the question pack and the users file into records, and records into the
 * byte images of the data files and back. ParsePack and ParseUsers clear their output, pass each
 * line from ForEachLine to a parser object and then call its Finish, which reports what is still
 * missing at the end. Faults are added to the caller's list and parsing goes on, so the output may
 * be partly filled and is meant for use only when the call returns true. Texts pass through
 * UnescapeText on the way in and EscapeText on the way out. No file is opened here; callers supply
 * and receive bytes.
 */
#include "tools/pack/pack.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "tools/pack/lines.h"

namespace question_pack {
namespace {

using datafiles::kChoiceCount;
using datafiles::kChoiceQuestionCount;
using datafiles::kPromptCount;
using datafiles::kRatingCount;
using datafiles::kYesNoCount;
using namespace lines;

// The text after a "12." or "C." marker, blanks between them skipped.
std::optional<std::string_view> TextAfterMarker(std::string_view rest) {
  // Nothing means the dot is absent and the line is no item at all. A dot with nothing behind it
  // is an item with an empty text, which "7." in a pack stands for.
  if (rest.empty() || rest.front() != '.') return std::nullopt;
  return TrimLeft(rest.substr(1));
}

// ---------------------------------------------------------------------------
// The pack's sections.

struct Section {
  std::string_view header;  // [header]
  std::string_view item;    // how a message names one of its items
  // Messages form the plural by adding an s, so the wording has to allow that.
  int count;
  // Counted after the escapes are resolved: \x1B takes one character of it, not four.
  std::size_t capacity;
};
// Indexes kSections and PackParser's seen_, so the order here must be that of the table below.
enum SectionIndex { kChoiceSection, kYesNoSection, kRatingSection, kRegistrySection };
// The capacities must match the fields that Item and Choice assign to, since the length is checked
// against them beforehand. The 72 serves a question and its choices alike.
constexpr std::array<Section, 4> kSections = {{
    {"multiple-choice", "multiple-choice question", kChoiceQuestionCount, 72},
    {"yes-no", "yes/no question", kYesNoCount, 70},
    {"rating", "rating question", kRatingCount, 70},
    {"registry", "registry prompt", kPromptCount, 16},
}};

// Each line starts with # so that ParsePack skips it. WritePack puts it out afresh, so comments a
// sysop adds to a pack do not survive a build and unpack.
constexpr std::string_view kPackHeader =
    "# Morvanti question pack: the multiple-choice questions (MORVANTI.MC), the\n"
    "# yes/no and rating questions (MORVANTI.KEY) and the registry prompts\n"
    "# (MORVANTI.FIB). Make the files with: morvanti-pack build PACK DIR\n"
    "#\n"
    "# Each section numbers its items from 1, every number once and in order: 60\n"
    "# multiple-choice questions, 20 yes/no, 20 rating (answered 1 to 5) and 20\n"
    "# registry prompts. Choices follow their question, lettered A to T; a letter\n"
    "# left out is a choice the caller is not offered. Texts hold at most 72\n"
    "# characters (questions and choices), 70 (yes/no and rating) or 16 (prompts).\n"
    "# In a text, \\c is a Ctrl-C (\\c1 to \\c5 colour the rest of the line blue,\n"
    "# green, cyan, red or magenta), \\s a blank kept at either end, \\\\ a\n"
    "# backslash and \\xHH any byte. Lines starting with # are comments.\n";

// Reads a pack one line at a time, remembering the section, the item number due next and the
// question that choices belong to. It keeps references to files and errors, which must outlive it;
// the file name is copied.
class PackParser {
 public:
  PackParser(std::string_view file_name, QuestionFiles& files, std::vector<Error>& errors)
      : file_name_(file_name), files_(files), errors_(errors) {}

  // Lines arrive with their right end already trimmed, and the left is trimmed here, so blanks at
  // the edges of a text survive only as \s. A # is a comment at the start of a line alone; further
  // on it is part of the text.
  void Line(int number, std::string_view line) {
    line_ = number;
    line = TrimLeft(line);
    if (line.empty() || line.front() == '#') return;
    if (line.front() == '[') return SectionHeader(line);
    if (skipping_) return;
    if (section_ < 0) return Fail("expected a section header such as [multiple-choice]");
    // LeadingNumber strips the digits from this copy. The line itself stays whole for the tests
    // below, which a line such as "12 text" without its dot falls through to.
    std::string_view rest = line;
    if (const auto item = LeadingNumber(rest)) {
      if (const auto text = TextAfterMarker(rest)) return Item(*item, *text);
    }
    // Takes letters up to Z although choices end at T, so that "U. text" gets the precise message
    // from Choice instead of the general one.
    if (section_ == kChoiceSection && line.front() >= 'A' && line.front() <= 'Z') {
      if (const auto text = TextAfterMarker(line.substr(1))) return Choice(line.front(), *text);
    }
    if (section_ == kChoiceSection) {
      return Fail(R"(expected a question such as "1. text" or a choice such as "A. text")");
    }
    Fail(R"(expected a numbered line such as "1. text")");
  }

  void Finish(int last_line) {
    line_ = std::max(last_line, 1);
    EndSection();
    for (int s = 0; s < static_cast<int>(kSections.size()); ++s) {
      if (!seen_[s]) {
        Fail("section [" + std::string(kSections[s].header) + "] is missing");
      }
    }
  }

 private:
  const Section& Current() const { return kSections[section_]; }

  // Records the fault at the current line and returns, so parsing continues; the callers' "return
  // Fail(...)" is what leaves the method.
  void Fail(std::string message) { errors_.push_back({file_name_, line_, std::move(message)}); }

  void SectionHeader(std::string_view line) {
    // The section before ends at any header, even a faulty one, so its missing items are reported
    // here while section_ still points to it.
    EndSection();
    // What follows a bad header belongs to no known section: reading it as
    // part of the previous one would only bury this fault under others.
    skipping_ = true;
    // Also stops a lone "[", so at least two characters are left below and line.size() - 2 cannot
    // wrap around.
    if (line.back() != ']') return Fail("a section header ends with ]");
    const auto name = line.substr(1, line.size() - 2);
    const auto found = std::find_if(kSections.begin(), kSections.end(),
                                    [&](const Section& s) { return s.header == name; });
    if (found == kSections.end()) {
      return Fail("unknown section [" + std::string(name) +
                  "]; the sections are [multiple-choice], [yes-no], [rating] and [registry]");
    }
    const int section = static_cast<int>(found - kSections.begin());
    // section_ still names the section before, but skipping_ keeps the lines that follow out of
    // it.
    if (seen_[section]) return Fail("section [" + std::string(name) + "] comes twice");
    skipping_ = false;
    section_ = section;
    seen_[section_] = true;
    next_ = 1;
    question_ = -1;
  }

  // Reports the items from next_ to the section's end: with 19 due next in a section of 20 it says
  // 19 to 20 are missing, with 20 due just that one. Does nothing before the first good header or
  // when the section is complete.
  void EndSection() {
    if (section_ < 0 || next_ > Current().count) return;
    const std::string item(Current().item);
    if (next_ == Current().count) {
      Fail(item + " " + std::to_string(next_) + " is missing");
    } else {
      Fail(item + "s " + std::to_string(next_) + " to " + std::to_string(Current().count) +
           " are missing");
    }
    // Marks the section as complete, so a second call, as when Finish follows a faulty header,
    // does not report the same items again.
    next_ = Current().count + 1;
  }

  void Item(int number, std::string_view written) {
    const std::string item(Current().item);
    // Cleared before the checks, so choices after a question that fails one of them are not added
    // to the question before it.
    question_ = -1;
    if (number < 1 || number > Current().count) {
      return Fail(item + " " + std::to_string(number) + ": they are numbered 1 to " +
                  std::to_string(Current().count));
    }
    // Covers repeated numbers as well: a second 5 comes when 6 is due.
    if (number < next_) {
      return Fail(item + " " + std::to_string(number) +
                  " is out of order: " + std::to_string(next_) + " comes next");
    }
    // A gap is reported but the item is still taken. With 3 due and 7 given, items 3 to 6 are
    // reported missing and 8 is due next, so one gap does not make the following items faults too.
    if (number == next_ + 1) {
      Fail(item + " " + std::to_string(next_) + " is missing");
    } else if (number > next_) {
      Fail(item + "s " + std::to_string(next_) + " to " + std::to_string(number - 1) +
           " are missing");
    }
    // Moved on before the text is checked; an item with a bad text would otherwise be reported as
    // missing as well.
    next_ = number + 1;
    std::string text;
    if (!Text(written, item + " " + std::to_string(number), text)) return;
    const auto index = static_cast<std::size_t>(number - 1);
    switch (section_) {
      case kChoiceSection:
        files_.choice[index].Question.Assign(text);
        // Set only now that the text has been accepted, which opens the question for choices;
        // last_choice_ starts over for it.
        question_ = number - 1;
        last_choice_ = 0;
        break;
      case kYesNoSection:
        files_.short_questions[index].Text.Assign(text);
        break;
      case kRatingSection:
        // Both kinds share one array, yes/no questions first, so rating question 1 goes to index
        // kYesNoCount.
        files_.short_questions[kYesNoCount + index].Text.Assign(text);
        break;
      default:
        files_.prompts[index].Label.Assign(text);
        break;
    }
  }

  void Choice(char letter, std::string_view written) {
    // Choices of a question that was itself in error would only repeat it.
    if (question_ < 0) {
      // next_ is still 1 when no item number has been accepted in this section, so there is no
      // faulty question that could account for the choice.
      if (next_ == 1) Fail("choice " + std::string(1, letter) + " comes before any question");
      return;
    }
    // Keeps number within 1 to kChoiceCount, as it serves as an index into Choices below.
    if (letter > 'A' + kChoiceCount - 1) return Fail("choices are lettered A to T");
    const int number = letter - 'A' + 1;
    const std::string name = "choice " + std::string(1, letter) + " of multiple-choice question " +
                             std::to_string(question_ + 1);
    if (number == last_choice_) return Fail(name + " is given twice");
    // Letters may be left out but not go back: after D, last_choice_ is 4, so B, number 2, is
    // refused while F is fine. The letters left out stay empty choices.
    if (number < last_choice_) {
      return Fail(name + " comes after " + std::string(1, 'A' + last_choice_ - 1) +
                  ": choices go in letter order");
    }
    // Set before the text is checked, so a choice with a bad text still counts as given when the
    // next letter is compared.
    last_choice_ = number;
    std::string text;
    if (!Text(written, name, text)) return;
    files_.choice[question_].Choices[number - 1].Assign(text);
  }

  // Resolves the escapes first and then checks the length, so the limit applies to the bytes to be
  // stored. On false the fault is already recorded and text must not be used.
  bool Text(std::string_view written, const std::string& name, std::string& text) {
    std::string message;
    if (!UnescapeText(written, text, message)) {
      Fail(name + ": " + message);
      return false;
    }
    if (text.size() > Current().capacity) {
      Fail(name + " has " + std::to_string(text.size()) + " characters; it holds at most " +
           std::to_string(Current().capacity));
      return false;
    }
    return true;
  }

  std::string file_name_;
  QuestionFiles& files_;
  std::vector<Error>& errors_;
  int line_ = 0;
  // Index into kSections, or -1 before the first good header. A faulty header leaves it unchanged,
  // which is why skipping_ is needed besides.
  int section_ = -1;
  bool skipping_ = false;  // after a bad section header, up to the next one
  std::array<bool, kSections.size()> seen_{};
  int next_ = 1;         // the item number that comes next in the section
  int question_ = -1;    // the multiple-choice question that choices belong to
  int last_choice_ = 0;  // its last choice so far, 1 for A
};

// An empty text gives the marker and dot with no blank behind them, which TextAfterMarker reads
// back as an empty text.
void WriteItem(std::string& out, std::string_view marker, std::string_view text) {
  out += marker;
  out += '.';
  if (!text.empty()) {
    out += ' ';
    out += EscapeText(text);
  }
  out += '\n';
}

// ---------------------------------------------------------------------------
// Users files.

constexpr std::size_t kNameCapacity = 30;
// These capacities have to fit the fields of UserRecord, as Text checks the length against them
// before anything is assigned.
constexpr std::size_t kLastOnCapacity = 8;
constexpr std::size_t kInfoCapacity = 56;

// Reads users into the list in place: a [user] line adds a record and the lines after it fill that
// record. A user with a fault stays in the list, so the list counts only if no errors were added.
class UsersParser {
 public:
  UsersParser(std::string_view file_name,
              const std::array<datafiles::ChoiceQuestion, kChoiceQuestionCount>* choices,
              std::vector<datafiles::UserRecord>& users, std::vector<Error>& errors)
      : file_name_(file_name), choices_(choices), users_(users), errors_(errors) {}

  void Line(int number, std::string_view line) {
    line_ = number;
    line = TrimLeft(line);
    if (line.empty() || line.front() == '#') return;
    if (line == "[user]") {
      // Has to come before the new record is added, because EndUser checks the last one in the
      // list and the keys noted in have_.
      EndUser();
      users_.emplace_back();
      have_ = {};
      user_line_ = number;
      return;
    }
    if (users_.empty() || user_line_ == 0) return Fail("expected [user] to start a user");
    // Splits at the first colon, so a value may contain colons itself.
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return Fail(R"(expected "key: value")");
    const auto key = TrimRight(line.substr(0, colon));
    const auto value = TrimLeft(line.substr(colon + 1));
    Field(key, value);
  }

  void Finish(int last_line) {
    // Closes the last user, which no further [user] line does. A file without users adds no error
    // here; the caller has to look for an empty list.
    line_ = std::max(last_line, 1);
    EndUser();
  }

 private:
  // Indexes have_. kInfo must stay last because the registry lines take the places from it on:
  // info 1 is kInfo, info 20 is kInfo + 19. The first three must keep the order of the names in
  // EndUser.
  enum Key { kName, kSex, kNumber, kLastOn, kAnswers, kInfo };  // kInfo + i for line i

  void Fail(std::string message) { errors_.push_back({file_name_, line_, std::move(message)}); }

  bool Once(int key, std::string_view name) {
    if (have_[key]) {
      Fail(std::string(name) + " is given twice");
      return false;
    }
    // Noted before the value is checked, so a key with a bad value is not reported as absent by
    // EndUser too.
    have_[key] = true;
    return true;
  }

  void Field(std::string_view key, std::string_view value) {
    auto& user = users_.back();
    if (key == "name") {
      if (!Once(kName, key)) return;
      std::string text;
      if (!Text(value, "name", kNameCapacity, text)) return;
      if (text.empty()) return Fail("the name is empty");
      user.Name.Assign(text);
    } else if (key == "sex") {
      if (!Once(kSex, key)) return;
      if (value != "F" && value != "M") return Fail("sex is F or M");
      user.Male = value == "M" ? 1 : 0;
    } else if (key == "number") {
      if (!Once(kNumber, key)) return;
      std::string_view rest = value;
      const auto number = LeadingNumber(rest);
      // Text left behind the digits, as in "12a", is refused rather than ignored. 32767 is the
      // most the 16-bit field holds, so the cast below keeps the value.
      if (!number || !rest.empty() || *number > 32767) {
        return Fail("number is a user number from 0 to 32767");
      }
      user.UserNumber = static_cast<std::int16_t>(*number);
    } else if (key == "last-on") {
      if (!Once(kLastOn, key)) return;
      std::string text;
      if (Text(value, "last-on", kLastOnCapacity, text)) user.LastOn.Assign(text);
    } else if (key == "answers") {
      if (Once(kAnswers, key)) Answers(value, user);
    } else if (key.starts_with("info ")) {
      std::string_view rest = TrimLeft(key.substr(5));
      const auto line = LeadingNumber(rest);
      if (!line || !rest.empty() || *line < 1 || *line > kPromptCount) {
        return Fail("registry lines are info 1 to info 20");
      }
      // info 3 is noted at kInfo + 2 and stored in Info[2]; the range check above keeps both
      // indexes within bounds.
      if (!Once(kInfo + *line - 1, key)) return;
      std::string text;
      if (Text(value, std::string(key), kInfoCapacity, text)) user.Info[*line - 1].Assign(text);
    } else {
      Fail("unknown key " + Quoted(key) +
           "; the keys are name, sex, number, last-on, answers and info 1 to info 20");
    }
  }

  // Checks one string of 100 answers and stores it only when all are good. The first bad answer
  // ends the check, so a line yields one fault at most.
  void Answers(std::string_view value, datafiles::UserRecord& user) {
    std::string answers;
    // Blanks are dropped, so the answers may be written in groups; the positions in messages count
    // the letters and digits alone.
    for (const char c : value) {
      if (!IsBlank(c)) answers += c;
    }
    if (answers.empty()) return;  // a user who has not answered
    if (answers.size() != datafiles::kAnswerLength) {
      return Fail("answers has " + std::to_string(answers.size()) +
                  " characters; it takes 100: 60 letters A to T, 20 Y or N, 20 digits 1 to 5");
    }
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const char c = answers[i];
      const std::string at = "answer " + std::to_string(i + 1) + " is " + Quoted(std::string(1, c));
      // i counts from 0 and messages from 1: indexes 0 to 59 are multiple choice, 60 to 79 yes/no
      // and 80 to 99 rating, so index 60 is reported as answer 61.
      if (i < kChoiceQuestionCount) {
        if (c < 'A' || c > 'A' + kChoiceCount - 1) {
          return Fail(at + "; answers 1 to 60 are letters A to T");
        }
        // The range check above must come first, since c - 'A' is an index here: C looks at
        // Choices[2], and an empty text there means the question does not offer it.
        if (choices_ != nullptr && (*choices_)[i].Choices[c - 'A'].Empty()) {
          return Fail(at + ", but multiple-choice question " + std::to_string(i + 1) +
                      " has no choice " + std::string(1, c));
        }
      } else if (i < kChoiceQuestionCount + kYesNoCount) {
        if (c != 'Y' && c != 'N') return Fail(at + "; answers 61 to 80 are Y or N");
      } else if (c < '1' || c > '5') {
        return Fail(at + "; answers 81 to 100 are digits 1 to 5");
      }
    }
    user.Answers.Assign(answers);
  }

  bool Text(std::string_view written, std::string_view name, std::size_t capacity,
            std::string& text) {
    std::string message;
    if (!UnescapeText(written, text, message)) {
      Fail(std::string(name) + ": " + message);
      return false;
    }
    if (text.size() > capacity) {
      Fail(std::string(name) + " has " + std::to_string(text.size()) +
           " characters; it holds at most " + std::to_string(capacity));
      return false;
    }
    return true;
  }

  // Checks a user once all its lines are read: the three required keys, and a name no earlier user
  // has. Does nothing when no [user] line has been seen.
  void EndUser() {
    if (user_line_ == 0) return;
    const int line = line_;
    // What is missing has no line of its own, so these faults point to the user's [user] line; the
    // current line is put back at the end.
    line_ = user_line_;
    const char* const required[] = {"name", "sex", "number"};
    for (int key = kName; key <= kNumber; ++key) {
      if (!have_[key]) Fail(std::string("this user has no ") + required[key]);
    }
    const auto& name = users_.back().Name;
    if (have_[kName]) {
      // The bound leaves out the last record, the user being checked, which would equal itself.
      // Each user is compared with all before it, so the work grows with the square of their
      // number.
      for (std::size_t i = 0; i + 1 < users_.size(); ++i) {
        if (users_[i].Name == name) Fail("user " + Quoted(name.View()) + " comes twice");
      }
    }
    line_ = line;
  }

  std::string file_name_;
  // Null when the answers cannot be compared with the questions; Answers then checks the letters'
  // range alone.
  const std::array<datafiles::ChoiceQuestion, kChoiceQuestionCount>* choices_;
  std::vector<datafiles::UserRecord>& users_;
  std::vector<Error>& errors_;
  int line_ = 0;
  int user_line_ = 0;  // the [user] line of the user being read
  // One place for each key and each registry line, cleared at every [user].
  std::array<bool, kInfo + kPromptCount> have_{};
};

// Puts the records one behind the other with nothing between or before them, so record i starts at
// i times the record size. DecodeRecords counts on the same layout.
template <class Record, std::size_t N>
void AppendRecords(const std::array<Record, N>& records, std::vector<std::uint8_t>& image) {
  constexpr std::size_t size = datafiles::kRecordSize<Record>;
  for (const auto& record : records) {
    std::array<std::uint8_t, size> bytes;
    datafiles::Encode(record, bytes);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
}

template <class Record, std::size_t N>
void DecodeRecords(std::span<const std::uint8_t> image, std::array<Record, N>& records) {
  constexpr std::size_t size = datafiles::kRecordSize<Record>;
  // Reads whole records only: an image of two and a half records fills two, and the rest of the
  // array keeps what it held. Bytes beyond N records are not looked at.
  for (std::size_t i = 0; i < N && (i + 1) * size <= image.size(); ++i) {
    datafiles::Decode(image.subspan(i * size).first<size>(), records[i]);
  }
}

}  // namespace

std::string FormatError(const Error& error) {
  return error.file + ":" + std::to_string(error.line) + ": " + error.message;
}

// Writes a text so that UnescapeText gives the same bytes back. Blanks are escaped only at the
// ends, where trimming the line would lose them: two blanks, "a b" and one blank become \s\sa b\s.
// Bytes from 128 up go out unchanged.
std::string EscapeText(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  const std::size_t last = text.find_last_not_of(' ');
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // A text of nothing but blanks has no first other character, and then each blank is escaped.
    if (c == ' ' && (first == std::string_view::npos || i < first || i > last)) {
      out += "\\s";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == kCtrlC) {
      out += "\\c";
    } else if (IsControl(c)) {
      out += "\\x" + HexByte(static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The length of the run at the front of `text` with neither a backslash nor
// a control byte, eight bytes at a time: every text of a user file's text
// passes through here.
std::size_t PlainRun(std::string_view text) {
  // Multiplying this by a byte value repeats the value in all eight bytes of the word.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // Marks a byte below n (n at most 128); a byte beside a marked one may be
  // marked too, which only sends the word to the byte loop.
  const auto below = [](std::uint64_t word, std::uint64_t n) {
    // Subtracting n sets the top bit of a byte below it: 1F less 20 gives FF, 41 less 20 gives 21.
    // The & ~word drops bytes whose top bit was set to begin with, so characters from 128 up do
    // not count as control bytes.
    return (word - kOnes * n) & ~word & kHighs;
  };
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    // memcpy allows a read at any address. Byte order makes no difference, as the result is only
    // compared with zero.
    std::memcpy(&word, text.data() + at, sizeof word);
    // The exclusive or turns the byte looked for into zero, which is the one value below 1, so the
    // same test finds a backslash and byte 127.
    if ((below(word, 32) | below(word ^ (kOnes * '\\'), 1) | below(word ^ (kOnes * 127), 1)) != 0) {
      // The word holds a byte that ends the run, but not where; the byte loop finds the place. It
      // also handles the last bytes when fewer than eight remain.
      break;
    }
  }
  while (at < text.size() && text[at] != '\\' && !IsControl(text[at])) ++at;
  return at;
}

}  // namespace

// Resolves the escapes of a text. On false, message says why, and text holds what was read up to
// the fault.
bool UnescapeText(std::string_view written, std::string& text, std::string& message) {
  text.clear();
  text.reserve(written.size());  // never longer than what is written
  for (std::size_t i = 0; i < written.size(); ++i) {
    const char c = written[i];
    // A raw tab within the text counts as a control byte too and must be written as \x09.
    if (IsControl(c)) {
      const std::string hex = HexByte(static_cast<unsigned char>(c));
      message = "control byte " + hex;
      message += " in the text; write it as \\x" + hex;
      return false;
    }
    if (c != '\\') {
      // The run up to the next escape or control byte goes in at once.
      const std::size_t end = i + 1 + PlainRun(written.substr(i + 1));
      text.append(written.substr(i, end - i));
      // Stops one short because the loop adds one. For ab\c the run ends at 2, "ab" is appended, i
      // becomes 1 and the loop goes on at the backslash.
      i = end - 1;
      continue;
    }
    // Steps onto the character behind the backslash, which the switch below reads; the test keeps
    // that read within the text.
    if (++i == written.size()) {
      message = R"(a \ ends the text; write a backslash as \\)";
      return false;
    }
    switch (written[i]) {
      case '\\':
        text += '\\';
        break;
      case 'c':
        // Stores the Ctrl-C alone. The digit in \c1 is read next as an ordinary character and
        // takes its own place in the field's capacity.
        text += kCtrlC;
        break;
      case 's':
        text += ' ';
        break;
      case 'x': {
        // A digit beyond the end counts as -1, just like a character that is no hex digit, so \x1
        // at the end of a text gives the same message as \xZZ.
        const int high = i + 1 < written.size() ? HexDigit(written[i + 1]) : -1;
        const int low = i + 2 < written.size() ? HexDigit(written[i + 2]) : -1;
        if (high < 0 || low < 0) {
          message = R"(\x takes two hex digits, as in \x1B)";
          return false;
        }
        // For \x1B the digits are 1 and 11, giving 27. i then moves to the second digit and the
        // loop steps past it.
        text += static_cast<char>(high * 16 + low);
        i += 2;
        break;
      }
      default:
        message = "unknown escape \\" + std::string(1, written[i]) +
                  R"(; the escapes are \\, \c, \s and \xHH)";
        return false;
    }
  }
  return true;
}

bool ParsePack(std::string_view text, std::string_view file_name, QuestionFiles& files,
               std::vector<Error>& errors) {
  files = QuestionFiles{};
  // The list may already hold errors from elsewhere, so success means that it has not grown, not
  // that it is empty.
  const std::size_t errors_before = errors.size();
  PackParser parser(file_name, files, errors);
  const int lines =
      ForEachLine(text, [&](int number, std::string_view line) { parser.Line(number, line); });
  parser.Finish(lines);
  return errors.size() == errors_before;
}

// Writes the sections in the order of kSections with each number present, as ParsePack requires.
// An empty question still gets its line, since leaving out its number would be read as a missing
// item.
std::string WritePack(const QuestionFiles& files) {
  std::string out(kPackHeader);
  const auto header = [&](SectionIndex section) {
    out += "\n[";
    out += kSections[section].header;
    out += "]\n";
  };
  header(kChoiceSection);
  for (int i = 0; i < kChoiceQuestionCount; ++i) {
    const auto& question = files.choice[i];
    out += '\n';
    WriteItem(out, std::to_string(i + 1), question.Question.View());
    for (int j = 0; j < kChoiceCount; ++j) {
      // Left out rather than written empty. The letter comes from the position, so the choices
      // after a gap keep their letters and return to the same places.
      if (question.Choices[j].Empty()) continue;
      WriteItem(out, "   " + std::string(1, static_cast<char>('A' + j)),
                question.Choices[j].View());
    }
  }
  header(kYesNoSection);
  out += '\n';
  for (int i = 0; i < kYesNoCount; ++i) {
    WriteItem(out, std::to_string(i + 1), files.short_questions[i].Text.View());
  }
  header(kRatingSection);
  out += '\n';
  for (int i = 0; i < kRatingCount; ++i) {
    WriteItem(out, std::to_string(i + 1), files.short_questions[kYesNoCount + i].Text.View());
  }
  header(kRegistrySection);
  out += '\n';
  for (int i = 0; i < kPromptCount; ++i) {
    WriteItem(out, std::to_string(i + 1), files.prompts[i].Label.View());
  }
  return out;
}

std::vector<std::uint8_t> EncodeChoiceFile(const QuestionFiles& files) {
  std::vector<std::uint8_t> image;
  AppendRecords(files.choice, image);
  return image;
}
// One file holds both kinds, in the order of the array: the yes/no questions and then the rating
// questions.
std::vector<std::uint8_t> EncodeShortFile(const QuestionFiles& files) {
  std::vector<std::uint8_t> image;
  AppendRecords(files.short_questions, image);
  return image;
}
std::vector<std::uint8_t> EncodePromptFile(const QuestionFiles& files) {
  std::vector<std::uint8_t> image;
  AppendRecords(files.prompts, image);
  return image;
}

// Starts from empty questions, so a span that is empty or too short leaves the records it does not
// reach at their defaults. Users relies on this to decode the multiple-choice file alone.
void DecodeFiles(std::span<const std::uint8_t> choice_file,
                 std::span<const std::uint8_t> short_file,
                 std::span<const std::uint8_t> prompt_file, QuestionFiles& files) {
  files = QuestionFiles{};
  DecodeRecords(choice_file, files.choice);
  DecodeRecords(short_file, files.short_questions);
  DecodeRecords(prompt_file, files.prompts);
}

// Replaces the contents of users. choices may be null, which drops the check that an answered
// choice exists; otherwise it must stay valid during the call.
bool ParseUsers(std::string_view text, std::string_view file_name,
                const std::array<datafiles::ChoiceQuestion, kChoiceQuestionCount>* choices,
                std::vector<datafiles::UserRecord>& users, std::vector<Error>& errors) {
  users.clear();
  const std::size_t errors_before = errors.size();
  UsersParser parser(file_name, choices, users, errors);
  const int lines =
      ForEachLine(text, [&](int number, std::string_view line) { parser.Line(number, line); });
  parser.Finish(lines);
  return errors.size() == errors_before;
}

// Records follow the order of the list with no header before them, so the first user of a users
// file becomes the first record.
std::vector<std::uint8_t> EncodeUserFile(const std::vector<datafiles::UserRecord>& users) {
  std::vector<std::uint8_t> image;
  for (const auto& user : users) {
    std::array<std::uint8_t, datafiles::kUserRecordSize> bytes;
    datafiles::Encode(user, bytes);
    image.insert(image.end(), bytes.begin(), bytes.end());
  }
  return image;
}

}  // namespace question_pack
