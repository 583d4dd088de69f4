// The statistics bulletin: the users counted in one pass over their records,
// and the counts as a text for the BBS's bulletin menu.
#include <algorithm>
#include <cstdio>
#include <string>

#include "tools/pack/lines.h"
#include "tools/pack/pack.h"
#include "userfile/userfile.h"

namespace question_pack {
namespace {

using lines::kCtrlC;

constexpr std::size_t kBarWidth = 30;
constexpr std::size_t kChoiceTextWidth = 32;
constexpr std::size_t kQuestionTextWidth = 72;

// Code page 437's letters 128 to 165 in plain ASCII; other bytes above 127
// (lines, blocks, symbols) become '?'.
constexpr std::array<std::string_view, 38> kPlainLetters = {
    "C", "u", "e", "a", "a", "a", "a", "c", "e", "e", "e", "i", "i", "i", "A", "A", "E", "ae", "AE",
    "o", "o", "o", "u", "u", "y", "O", "U", "c", "L", "Y", "P", "f", "a", "i", "o", "u", "n",  "N"};

// A question file's text as the bulletin shows it: the door's colour codes
// and other control bytes dropped, bytes above 127 kept for code page 437 or
// given their nearest ASCII, cut to `width`.
std::string ShownText(std::string_view text, bool cp437, std::size_t width) {
  std::string shown;
  for (std::size_t i = 0; i < text.size() && shown.size() < width; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (text[i] == kCtrlC) {
      if (i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9') ++i;
    } else if (lines::IsControl(text[i])) {
      continue;
    } else if (byte < 128 || cp437) {
      shown += text[i];
    } else if (static_cast<std::size_t>(byte - 128) < kPlainLetters.size()) {
      shown += kPlainLetters[byte - 128];
    } else {
      shown += '?';
    }
  }
  shown.resize(std::min(shown.size(), width));
  while (!shown.empty() && shown.back() == ' ') shown.pop_back();
  return shown;
}

// Rounded to the nearest whole percent, except that a share is shown as
// 100% only when it is all and as 0% only when it is none: 2,996 of 2,997
// is 99%, 1 of 1,000 is 1%.
int Percent(std::int64_t part, std::int64_t whole) {
  if (whole == 0 || part == 0) return 0;
  if (part == whole) return 100;
  const auto rounded = static_cast<int>((part * 200 + whole) / (whole * 2));
  return std::clamp(rounded, 1, 99);
}

// Writes the bulletin's lines with or without colour.
class Bulletin {
 public:
  Bulletin(const UserStatistics& statistics, bool ansi) : statistics_(statistics), ansi_(ansi) {}

  std::string Write(const QuestionFiles& questions, std::string_view date) {
    Centred("Morvanti: the users and their answers", "1;37;44");
    Centred("as of " + std::string(date), "0");
    Line("");
    Users();
    if (statistics_.answered > 0) {
      Section("Multiple-choice questions");
      for (int q = 0; q < datafiles::kChoiceQuestionCount; ++q) {
        Question(q + 1, questions.choice[q].Question.View());
        for (int c = 0; c < datafiles::kChoiceCount; ++c) {
          const auto& choice = questions.choice[q].Choices[c];
          const auto letter = static_cast<unsigned char>('A' + c);
          if (!choice.Empty() || Count(q, letter) > 0) {
            Answer(std::string(1, static_cast<char>(letter)) + ". " + Shown(choice.View()), q,
                   letter);
          }
        }
      }
      Section("Yes or no");
      for (int q = 0; q < datafiles::kYesNoCount; ++q) {
        const int position = datafiles::kChoiceQuestionCount + q;
        Question(q + 1, questions.short_questions[q].Text.View());
        Answer("Yes", position, 'Y');
        Answer("No", position, 'N');
      }
      Section("Ratings from 1 to 5");
      for (int q = 0; q < datafiles::kRatingCount; ++q) {
        const int position = datafiles::kChoiceQuestionCount + datafiles::kYesNoCount + q;
        Question(q + 1, questions.short_questions[datafiles::kYesNoCount + q].Text.View());
        for (char digit = '1'; digit <= '5'; ++digit) {
          Answer(std::string(1, digit), position, static_cast<unsigned char>(digit));
        }
      }
    }
    return text_;
  }

 private:
  std::int64_t Count(int position, unsigned char answer) const {
    return statistics_.by_position[position][answer];
  }
  // Those who gave one of the answers the question takes.
  std::int64_t Answers(int position) const {
    const auto& counts = statistics_.by_position[position];
    if (position < datafiles::kChoiceQuestionCount) {
      std::int64_t sum = 0;
      for (char c = 'A'; c <= 'T'; ++c) sum += counts[static_cast<unsigned char>(c)];
      return sum;
    }
    if (position < datafiles::kChoiceQuestionCount + datafiles::kYesNoCount) {
      return counts['Y'] + counts['N'];
    }
    std::int64_t sum = 0;
    for (char c = '1'; c <= '5'; ++c) sum += counts[static_cast<unsigned char>(c)];
    return sum;
  }

  std::string Shown(std::string_view text, std::size_t width = kChoiceTextWidth) const {
    return ShownText(text, ansi_, width);
  }

  void Color(std::string_view sgr) {
    if (!ansi_) return;
    text_ += "\x1B[";
    text_ += sgr;
    text_ += 'm';
  }
  // A line in one colour; every line ends in the terminal's own colours.
  void Line(std::string_view line, std::string_view sgr = "") {
    if (!sgr.empty()) Color(sgr);
    text_ += line;
    if (!sgr.empty()) Color("0");
    text_ += "\r\n";
  }
  void Centred(const std::string& line, std::string_view sgr) {
    const std::size_t indent = line.size() < 79 ? (79 - line.size()) / 2 : 0;
    Line(std::string(indent, ' ') + line, sgr);
  }

  void Users() {
    const std::int64_t users = statistics_.users;
    const std::int64_t men = statistics_.men;
    const std::int64_t women = users - men;
    const auto share = [&](std::int64_t part) {
      return std::to_string(part) + " (" + std::to_string(Percent(part, users)) + "%)";
    };
    Line("  Users: " + std::to_string(users) + "    women: " + share(women) +
             "    men: " + share(men),
         "1;33");
    Line("  Answered the questionnaire: " + share(statistics_.answered), "1;33");
    if (statistics_.answered == 0) {
      Line("");
      Line("  Nobody has answered the questions yet.");
    }
  }

  void Section(std::string_view title) {
    Line("");
    Line("  ---- " + std::string(title) + " ----", "1;37");
  }

  void Question(int number, std::string_view text) {
    char head[8];
    std::snprintf(head, sizeof head, "%3d. ", number);
    Line("");
    Line(head + Shown(text, kQuestionTextWidth), "1;36");
  }

  void Answer(const std::string& label, int position, unsigned char answer) {
    const std::int64_t whole = Answers(position);
    const std::int64_t count = Count(position, answer);
    // In half cells, so that the ANSI bar can end in a half block.
    const std::size_t halves =
        whole == 0 ? 0 : static_cast<std::size_t>((count * kBarWidth * 4 + whole) / (whole * 2));
    std::string line = "      " + label;
    line.resize(6 + 3 + kChoiceTextWidth + 1, ' ');
    text_ += line;
    if (ansi_) {
      Color("1;32");
      text_ += std::string(halves / 2, '\xDB');
      if (halves % 2 != 0) text_ += '\xDD';
      Color("0;34");
      text_ += std::string(kBarWidth - (halves + 1) / 2, '\xB0');
      Color("0");
    } else {
      const std::size_t cells = (halves + 1) / 2;
      text_ += std::string(cells, '#') + std::string(kBarWidth - cells, ' ');
    }
    char tail[16];
    std::snprintf(tail, sizeof tail, " %3d%%", Percent(count, whole));
    Line(tail);
  }

  const UserStatistics& statistics_;
  bool ansi_;
  std::string text_;
};

void CountUser(UserBytes record, UserStatistics& statistics) {
  using datafiles::UserRecord;
  // Only a record without a name can be a deleted one.
  if (userfile::FieldOf<&UserRecord::Name>(record).empty() && IsDeletedRecord(record)) return;
  ++statistics.users;
  if (userfile::FieldOf<&UserRecord::Male>(record) != 0) ++statistics.men;
  const std::string_view answers = userfile::FieldOf<&UserRecord::Answers>(record);
  if (answers.empty()) return;
  ++statistics.answered;
  for (std::size_t p = 0; p < answers.size(); ++p) {
    ++statistics.by_position[p][static_cast<unsigned char>(answers[p])];
  }
}

}  // namespace

void CountUsers(std::span<const std::uint8_t> records, UserStatistics& statistics) {
  constexpr std::size_t size = datafiles::kUserRecordSize;
  for (std::size_t at = 0; at + size <= records.size(); at += size) {
    CountUser(UserBytes(records.data() + at, size), statistics);
  }
}

void CountUserFile(dos::RecordFile& users, UserStatistics& statistics) {
  userfile::Scan scan(users);
  while (scan.Next()) CountUser(scan.Bytes(), statistics);
}

std::string WriteBulletin(const UserStatistics& statistics, const QuestionFiles& questions,
                          std::string_view date, bool ansi) {
  return Bulletin(statistics, ansi).Write(questions, date);
}

}  // namespace question_pack
