// The user file as the sysop's tools read and write it, in memory: the export
// that comes back byte for byte, the faults it reports, and the bulletin's
// counts and bars.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/records.h"
#include "tools/pack/pack.h"

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::uint8_t>;

Bytes AsBytes(const std::string& text) {
  return {text.begin(), text.end()};
}

Bytes Record(const datafiles::UserRecord& user) {
  return AsBytes(test_support::Encoded(user));
}

std::string Export(const Bytes& file) {
  std::string text = question_pack::UserTextHeader();
  const std::size_t whole = file.size() / datafiles::kUserRecordSize;
  for (std::size_t i = 0; i < whole; ++i) {
    question_pack::AppendUserText(
        text, static_cast<std::int64_t>(i + 1),
        question_pack::UserBytes(file.data() + i * datafiles::kUserRecordSize,
                                 datafiles::kUserRecordSize));
  }
  if (file.size() > whole * datafiles::kUserRecordSize) {
    question_pack::AppendUserTail(text,
                                  std::span(file).subspan(whole * datafiles::kUserRecordSize));
  }
  return text;
}

struct Parsed {
  bool ok = false;
  Bytes file;
  std::string errors;
  std::string warnings;
};

Parsed Import(const std::string& text) {
  Parsed parsed;
  std::vector<question_pack::Error> errors;
  std::vector<question_pack::Error> warnings;
  parsed.ok = question_pack::ParseUserText(text, "users.txt", parsed.file, errors, warnings);
  for (const auto& e : errors) parsed.errors += question_pack::FormatError(e) + "\n";
  for (const auto& w : warnings) parsed.warnings += question_pack::FormatError(w) + "\n";
  return parsed;
}

// Records as a user file may really hold them, each round-tripped alone and
// all together: what the door writes, and what old or damaged files carry.
TEST(UserText, EveryRecordComesBackByteForByte) {
  struct Case {
    const char* name;
    Bytes file;
    const char* warning;  // "" when the record is sound
  };
  const auto user = [](std::string_view name, std::uint8_t male, std::string_view answers) {
    return Record(test_support::MakeUser(name, male, answers, "12/24/93"));
  };
  auto full = test_support::MakeUser("ANNA", 0, test_support::SampleAnswers(1), "12/24/93");
  full.Reserved = -2;
  full.UserNumber = -300;
  for (int i = 0; i < 20; ++i) full.Info[i].Assign(std::string(56, static_cast<char>('a' + i)));
  full.Info[3].Assign(
      "  \\ blanks, \x03"
      "2colour, \xB0\xE1 and \t\x1B\x7F  ");
  Bytes slack = user("OLD DOS", 1, "");
  for (std::size_t i = 8; i < 31; ++i)
    slack[i] = static_cast<std::uint8_t>(i * 7);  // behind the name
  slack[1285] = 0xFF;                             // behind the last registry line
  Bytes long_length = user(std::string(30, 'N'), 0, "");
  long_length[0] = 200;
  Bytes odd_sex = user("SEVEN", 7, "");
  Bytes short_answers = user("SHORT", 0, "ABC DE");
  Bytes bad_answer = user("BAD", 1, test_support::SampleAnswers(2));
  bad_answer[32 + 61] = 'x';
  Bytes two = user("TWIN", 0, "");
  two.insert(two.end(), two.begin(), two.end());  // one alias on two records
  Bytes tail = user("ANNA", 0, "");
  tail.insert(tail.end(), 700, 0x5A);
  const Case cases[] = {
      {"as the door writes it", Record(full), ""},
      {"a deleted user", Bytes(datafiles::kUserRecordSize, 0), ""},
      {"bytes behind the texts", slack, ""},
      {"a length byte above the capacity", long_length, "name: length byte 200 above"},
      {"a sex byte of 7", odd_sex, "sex byte 7"},
      {"answers cut short, with a blank", short_answers, "answers hold 6 characters"},
      {"a bad answer", bad_answer, "answer 61 is \"x\"; answers 61 to 80 are Y or N"},
      {"duplicate aliases", two, ""},
      {"a partial record at the end", tail, "a partial record of 700 bytes"},
      {"no records", {}, ""},
  };
  Bytes all;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Import(Export(c.file));
    ASSERT_TRUE(parsed.ok) << parsed.errors;
    EXPECT_EQ(parsed.file, c.file);
    if (*c.warning == '\0') {
      EXPECT_EQ(parsed.warnings, "");
    } else {
      EXPECT_THAT(parsed.warnings, HasSubstr(c.warning));
    }
    if (c.file.size() % datafiles::kUserRecordSize == 0) {
      all.insert(all.end(), c.file.begin(), c.file.end());
    }
  }
  all.insert(all.end(), tail.begin(), tail.end());
  const Parsed parsed = Import(Export(all));
  ASSERT_TRUE(parsed.ok) << parsed.errors;
  EXPECT_EQ(parsed.file, all);
}

// Answers are checked many at a time: a fault is found at every place, with
// the bytes just outside each kind's range, and the bounds themselves pass.
TEST(UserText, EveryAnswerOutOfItsRangeIsReported) {
  struct Kind {
    int first;  // answers first to last, counted from 1
    int last;
    std::string bounds;   // sound
    std::string outside;  // each a fault
    const char* rule;
  };
  const Kind kinds[] = {
      {1, 60, "AT", R"(@U\x00\xC1a)", "answers 1 to 60 are letters A to T"},
      {61, 80, "YN", R"(XZOMyn\xD9)", "answers 61 to 80 are Y or N"},
      {81, 100, "15", R"(06\xB1A)", "answers 81 to 100 are digits 1 to 5"},
  };
  const auto faults = [](const std::string& answers) {
    const Bytes bytes = Record(test_support::MakeUser("ANSWERS", 0, answers, "12/24/93"));
    const auto found =
        question_pack::RecordFaults(question_pack::UserBytes(bytes.data(), bytes.size()));
    return found.empty() ? std::string() : found.front();
  };
  std::string sound = test_support::SampleAnswers(3);
  ASSERT_EQ(faults(sound), "");
  for (const Kind& kind : kinds) {
    std::string unescaped;
    std::string message;
    ASSERT_TRUE(question_pack::UnescapeText(kind.outside, unescaped, message));
    for (int answer = kind.first; answer <= kind.last; ++answer) {
      std::string answers = sound;
      for (const char bound : kind.bounds) {
        answers[answer - 1] = bound;
        EXPECT_EQ(faults(answers), "") << "answer " << answer << " " << bound;
      }
      for (const char wrong : unescaped) {
        answers[answer - 1] = wrong;
        const std::string expected = "answer " + std::to_string(answer) + " is";
        EXPECT_THAT(faults(answers), HasSubstr(expected)) << int{wrong};
        EXPECT_THAT(faults(answers), HasSubstr(kind.rule));
      }
    }
  }
}

// A hand-edited export: texts edited over the bytes behind them, records
// left out, and the faults a typing sysop makes.
TEST(UserText, ReadsEditsAndReportsFaultsWithTheirLines) {
  Bytes slack = Record(test_support::MakeUser("AL", 1, "", ""));
  for (std::size_t i = 3; i < 31; ++i) slack[i] = 'x';
  std::string text = Export(slack);
  text.replace(text.find("name: AL\n"), 9, "name: ALEXANDER\n");
  const Parsed edited = Import(text);
  ASSERT_TRUE(edited.ok) << edited.errors;
  // The longer name covers the first bytes behind it; the rest stay.
  EXPECT_EQ(std::string(edited.file.begin(), edited.file.begin() + 31),
            "\x09" + std::string("ALEXANDER") + std::string(21, 'x'));

  struct Case {
    std::string text;
    const char* error;
  };
  const std::string head = "[user 1]\nname: A\nsex: F\nnumber: 1\n";
  const Case cases[] = {
      {"name: A\n", "users.txt:1: expected [user N] to start a record"},
      {"[user]\nname: A\n", "users.txt:1: this record has no sex"},
      {head + "sex: X\n", "users.txt:5: sex is given twice"},
      {"[user 1]\nname: A\nsex: Q\nnumber: 1\n", "users.txt:3: sex is F, M or a byte 0 to 255"},
      {head + "reserved: 40000\n", "users.txt:5: reserved is a number from -32768 to 32767"},
      {head + "last-on: 123456789\n", "users.txt:5: last-on has 9 characters; it holds at most 8"},
      {"[user 1]\nname: A\nname behind: 0G\nsex: F\nnumber: 1\n",
       "users.txt:3: name behind: pairs of hex digits"},
      {head + "info 2 length: 60\n",
       "users.txt:1: info 2 length: a length above the capacity "
       "needs a text of all 56 characters"},
      {head + "info 21: x\n", "users.txt:5: unknown key \"info 21\""},
      {head + "[tail]\nbytes: 0102\n[user 2]\n", "users.txt:7: nothing follows [tail]"},
      {"[users]\n", "users.txt:1: expected [user N] or [tail]"},
      // More bytes behind a text than its field holds come from no export.
      {"[user 1]\nname: ABC\nname behind: " + std::string(200, 'A') + "\nsex: F\nnumber: 1\n",
       "users.txt:3: name behind: 100 bytes; the field holds 30 bytes"},
      {head + "info 1: " + std::string(56, 'i') + "\ninfo 1 behind: " + std::string(120, '0') +
           "\n",
       "users.txt:6: info 1 behind: 60 bytes; the field holds 56 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 80));
    const Parsed parsed = Import(c.text);
    EXPECT_FALSE(parsed.ok);
    EXPECT_THAT(parsed.errors, HasSubstr(c.error));
  }
  // Record numbers of any width: a file of a million users exports so.
  EXPECT_TRUE(Import("[user 1000000]\nname: A\nsex: F\nnumber: 1\n").ok);
}

// The import reads its text in pieces: a line, a CR LF or the Ctrl-Z that
// ends the text split between two pieces reads as it does in one piece.
TEST(UserText, ATextInPiecesReadsAsAWhole) {
  Bytes file = Record(test_support::MakeUser("ANNA", 0, test_support::SampleAnswers(1), "1/2/93"));
  Bytes second = Record(test_support::MakeUser("BO", 1, "", ""));
  file.insert(file.end(), second.begin(), second.end());
  file.insert(file.end(), 40, 0x5A);  // a tail
  std::string sound = Export(file);
  std::replace(sound.begin(), sound.end(), '\n', '\r');
  for (std::size_t at = 0; (at = sound.find('\r', at)) != std::string::npos; at += 2) {
    sound.insert(at + 1, "\n");
  }
  sound += "\x1A[user 9]\n";  // behind the Ctrl-Z: not read
  const std::string faulty = "[user 1]\nname: A\nsex: Q\nnumber: 1\n[user 2]\nname: B";
  for (const std::string& text : {sound, faulty}) {
    const Parsed whole = Import(text);
    for (const std::size_t piece : {1, 2, 3, 7, 64, 1000}) {
      SCOPED_TRACE(piece);
      Parsed pieces;
      std::vector<question_pack::Error> errors;
      std::vector<question_pack::Error> warnings;
      question_pack::UserTextReader reader(
          "users.txt",
          [&](std::span<const std::uint8_t> bytes) {
            pieces.file.insert(pieces.file.end(), bytes.begin(), bytes.end());
          },
          errors, warnings);
      for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.Feed(std::string_view(text).substr(at, piece));
      }
      pieces.ok = reader.Finish();
      for (const auto& e : errors) pieces.errors += question_pack::FormatError(e) + "\n";
      for (const auto& w : warnings) pieces.warnings += question_pack::FormatError(w) + "\n";
      EXPECT_EQ(pieces.ok, whole.ok);
      EXPECT_EQ(pieces.file, whole.file);
      EXPECT_EQ(pieces.errors, whole.errors);
      EXPECT_EQ(pieces.warnings, whole.warnings);
    }
  }
  EXPECT_EQ(Import(sound).file, file);
  EXPECT_THAT(Import(faulty).errors, HasSubstr("users.txt:3: sex is F, M"));
}

// The reader and the guard the other texts are read through draw the line
// at the same byte, also when the line comes in pieces.
TEST(UserText, ALineLongerThanAnyTextHoldsStopsTheReading) {
  const std::string head = "[user 1]\nname: A\n";
  for (const std::size_t length : {question_pack::kLongestLine, question_pack::kLongestLine + 1}) {
    const bool fits = length == question_pack::kLongestLine;
    const std::string text = head + "#" + std::string(length - 1, 'x') + "\nsex: F\nnumber: 1\n";
    for (const std::size_t piece : {std::size_t{1000}, text.size()}) {
      SCOPED_TRACE(testing::Message() << length << " in pieces of " << piece);
      std::vector<question_pack::Error> errors;
      std::vector<question_pack::Error> warnings;
      question_pack::UserTextReader reader(
          "users.txt", [](auto) {}, errors, warnings);
      question_pack::LineLengthGuard guard;
      int overlong = 0;
      for (std::size_t at = 0; at < text.size(); at += piece) {
        reader.Feed(std::string_view(text).substr(at, piece));
        if (overlong == 0) overlong = guard.Overlong(std::string_view(text).substr(at, piece));
      }
      EXPECT_EQ(reader.Finish(), fits);
      EXPECT_EQ(overlong, fits ? 0 : 3);
      if (!fits) {
        ASSERT_EQ(errors.size(), 1U);
        EXPECT_THAT(question_pack::FormatError(errors[0]),
                    HasSubstr("users.txt:3: a line longer than 4096 bytes"));
      }
    }
  }
}

TEST(UserList, ShowsEachUserOnALine) {
  auto user = test_support::MakeUser("ANNA", 0, test_support::SampleAnswers(1), "12/24/93");
  user.UserNumber = 42;
  Bytes record = Record(user);
  EXPECT_EQ(question_pack::UserListLine(7, question_pack::UserBytes(record.data(), 1286)),
            "     7      42  F    12/24/93  yes       no        ANNA\n");
  user.Info[19].Assign("x");
  user.Answers.Assign("");
  user.Male = 1;
  record = Record(user);
  EXPECT_EQ(question_pack::UserListLine(8, question_pack::UserBytes(record.data(), 1286)),
            "     8      42  M    12/24/93  no        yes       ANNA\n");
  const Bytes blank(1286, 0);
  EXPECT_EQ(question_pack::UserListLine(9, question_pack::UserBytes(blank.data(), 1286)),
            "     9  (deleted)\n");
}

// Four women and two men, one deleted record and one who has not answered:
// the counts, each share and the length of its bar.
TEST(Bulletin, CountsTheUsersAndDrawsEachShare) {
  Bytes file;
  const auto add = [&](std::uint8_t male, const std::string& answers) {
    const Bytes record = Record(test_support::MakeUser("U", male, answers, ""));
    file.insert(file.end(), record.begin(), record.end());
  };
  std::string answers = test_support::SampleAnswers(1);
  for (int i = 0; i < 4; ++i) {
    answers[0] = i < 3 ? 'A' : 'C';  // question 1: A three times of four
    answers[60] = 'Y';
    answers[80] = '5';
    add(i % 2 == 0 ? 0 : 1, answers);
  }
  add(0, "");
  file.insert(file.end(), 1286, 0);
  add(0, "");
  question_pack::UserStatistics statistics;
  question_pack::CountUsers(file, statistics);
  EXPECT_EQ(statistics.users, 6);
  EXPECT_EQ(statistics.men, 2);
  EXPECT_EQ(statistics.answered, 4);

  question_pack::QuestionFiles questions;
  questions.choice[0].Question.Assign(
      "\x03"
      "4First \x82t\xE9?");
  questions.choice[0].Choices[0].Assign("Alpha");
  questions.choice[0].Choices[1].Assign("Beta");
  questions.short_questions[0].Text.Assign("Yes or no?");
  const std::string plain =
      question_pack::WriteBulletin(statistics, questions, "2026-12-24", false);
  EXPECT_THAT(plain, HasSubstr("  Users: 6    women: 4 (67%)    men: 2 (33%)\r\n"));
  EXPECT_THAT(plain, HasSubstr("  Answered the questionnaire: 4 (67%)\r\n"));
  EXPECT_THAT(plain, HasSubstr("  1. First et??\r\n"));
  const std::string bar = std::string(23, '#') + std::string(7, ' ');
  EXPECT_THAT(plain, HasSubstr("      A. Alpha" + std::string(28, ' ') + bar + "  75%\r\n"));
  EXPECT_THAT(plain, HasSubstr("      B. Beta" + std::string(29, ' ') + std::string(30, ' ') +
                               "   0%\r\n"));
  // No text for C, yet answers: shown, so the shares add up.
  EXPECT_THAT(plain, HasSubstr("      C. " + std::string(33, ' ') + std::string(8, '#')));
  EXPECT_THAT(plain,
              HasSubstr("      Yes" + std::string(33, ' ') + std::string(30, '#') + " 100%\r\n"));
  EXPECT_TRUE(std::all_of(plain.begin(), plain.end(), [](char c) {
    return static_cast<unsigned char>(c) < 128 && c != '\x1B';
  }));

  const std::string ansi = question_pack::WriteBulletin(statistics, questions, "2026-12-24", true);
  EXPECT_THAT(ansi, HasSubstr("First \x82t\xE9?"));
  // 75% of 30 cells is 22 and a half.
  EXPECT_THAT(ansi, HasSubstr(std::string(22, '\xDB') + "\xDD\x1B[0;34m" + std::string(7, '\xB0')));
  EXPECT_EQ(ansi.substr(ansi.size() - 2), "\r\n");
}

// A share is all or none only when it is: 2,996 of 2,997 is not 100%, and
// 1 of 2,997 is not 0%.
TEST(Bulletin, ASharePrintedAsAllOrNoneIsAllOrNone) {
  question_pack::UserStatistics statistics;
  statistics.users = 2997;
  statistics.men = 1;
  statistics.answered = 2996;
  statistics.by_position[0]['A'] = 2996;
  statistics.by_position[60]['Y'] = 2995;
  statistics.by_position[60]['N'] = 1;
  question_pack::QuestionFiles questions;
  questions.choice[0].Choices[0].Assign("Alpha");
  const std::string plain =
      question_pack::WriteBulletin(statistics, questions, "2026-12-24", false);
  EXPECT_THAT(plain, HasSubstr("Users: 2997    women: 2996 (99%)    men: 1 (1%)\r\n"));
  EXPECT_THAT(plain, HasSubstr("  Answered the questionnaire: 2996 (99%)\r\n"));
  EXPECT_THAT(plain, HasSubstr(" 100%\r\n"));  // all who answered question 1 chose A
  EXPECT_THAT(plain, HasSubstr("  99%\r\n"));
  EXPECT_THAT(plain, HasSubstr("   1%\r\n"));
}

TEST(Bulletin, ABoardWithoutAnswers) {
  question_pack::UserStatistics statistics;
  const std::string plain =
      question_pack::WriteBulletin(statistics, question_pack::QuestionFiles{}, "2026-12-24", false);
  EXPECT_THAT(plain, HasSubstr("Users: 0    women: 0 (0%)    men: 0 (0%)"));
  EXPECT_THAT(plain, HasSubstr("Nobody has answered the questions yet."));
  EXPECT_THAT(plain, ::testing::Not(HasSubstr("----")));
}

}  // namespace
