// The question pack and users file formats, in memory: the sample data, the
// round trips and the faults a sysop's hand-edited file can have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tools/pack/pack.h"

namespace {

using question_pack::QuestionFiles;

std::string ReadSample(const std::string& name) {
  std::ifstream in(std::string(MORVANTI_SAMPLES_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::string Messages(const std::vector<question_pack::Error>& errors) {
  std::string all;
  for (const auto& error : errors) all += question_pack::FormatError(error) + "\n";
  return all;
}

// Every byte value, every text capacity filled, blanks at both ends, gaps in
// the choices and empty records: what the editor can put in the files.
QuestionFiles Awkward() {
  QuestionFiles files;
  std::string all_bytes;
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  for (int i = 0; i < 60; ++i) {
    auto& question = files.choice[i];
    if (i == 59) continue;  // an empty record, as the editor creates it
    question.Question.Assign(all_bytes.substr((i * 7) % 200, 72));
    for (int j = 0; j < 20; j += 1 + (i % 3)) {
      question.Choices[j].Assign(all_bytes.substr((i * 13 + j * 17) % 240, 1 + (i + j) % 72));
    }
  }
  files.choice[0].Question.Assign(
      "  two blanks before, \\ and \x03"
      "4red, three after   ");
  files.choice[1].Question.Assign(" ");
  files.choice[2].Question.Assign("");  // choices but no question text
  files.short_questions[0].Text.Assign(std::string(70, '\xDB'));
  files.short_questions[39].Text.Assign("\t\r\n\x1A\x7F# not a comment");
  files.prompts[0].Label.Assign(std::string(16, 'x'));
  files.prompts[19].Label.Assign("\xB0\xB1\xB2 City");
  return files;
}

TEST(QuestionPack, SamplePackIsCanonicalAndFillsTheFiles) {
  const std::string pack = ReadSample("questions.pack");
  QuestionFiles files;
  std::vector<question_pack::Error> errors;
  ASSERT_TRUE(question_pack::ParsePack(pack, "questions.pack", files, errors)) << Messages(errors);
  EXPECT_EQ(question_pack::WritePack(files), pack);

  EXPECT_EQ(question_pack::EncodeChoiceFile(files).size(), 60U * 1533);
  EXPECT_EQ(question_pack::EncodeShortFile(files).size(), 40U * 71);
  EXPECT_EQ(question_pack::EncodePromptFile(files).size(), 20U * 17);

  // Real content throughout: every question asked, 3 to 20 choices with no
  // gaps, and at least one question with all 20.
  std::set<int> choice_counts;
  for (const auto& question : files.choice) {
    EXPECT_FALSE(question.Question.Empty());
    int count = 0;
    while (count < 20 && !question.Choices[count].Empty()) ++count;
    for (int j = count; j < 20; ++j) EXPECT_TRUE(question.Choices[j].Empty());
    EXPECT_GE(count, 3) << question.Question.View();
    choice_counts.insert(count);
  }
  EXPECT_TRUE(choice_counts.contains(3));
  EXPECT_TRUE(choice_counts.contains(20));
  EXPECT_GE(choice_counts.size(), 8U);
  for (const auto& question : files.short_questions) EXPECT_FALSE(question.Text.Empty());
  for (const auto& prompt : files.prompts) EXPECT_FALSE(prompt.Label.Empty());
}

TEST(QuestionPack, FilesRoundTripThroughAPack) {
  const QuestionFiles original = Awkward();
  const auto choice = question_pack::EncodeChoiceFile(original);
  const auto short_file = question_pack::EncodeShortFile(original);
  const auto prompt = question_pack::EncodePromptFile(original);

  QuestionFiles decoded;
  question_pack::DecodeFiles(choice, short_file, prompt, decoded);
  const std::string pack = question_pack::WritePack(decoded);

  QuestionFiles parsed;
  std::vector<question_pack::Error> errors;
  ASSERT_TRUE(question_pack::ParsePack(pack, "awkward.pack", parsed, errors)) << Messages(errors);
  EXPECT_EQ(question_pack::EncodeChoiceFile(parsed), choice);
  EXPECT_EQ(question_pack::EncodeShortFile(parsed), short_file);
  EXPECT_EQ(question_pack::EncodePromptFile(parsed), prompt);
  EXPECT_EQ(question_pack::WritePack(parsed), pack);
}

TEST(QuestionPack, BytesBehindALengthComeBackAsZeros) {
  std::vector<std::uint8_t> prompts(20 * 17, 0);
  prompts[0] = 3;
  for (int i = 1; i < 17; ++i) prompts[i] = static_cast<std::uint8_t>('a' + i);
  prompts[17] = 200;  // a length byte above the capacity counts as the capacity
  for (int i = 18; i < 34; ++i) prompts[i] = 'z';
  QuestionFiles files;
  question_pack::DecodeFiles({}, {}, prompts, files);
  EXPECT_EQ(files.prompts[0].Label.View(), "bcd");
  EXPECT_EQ(files.prompts[1].Label.View(), std::string(16, 'z'));
  const auto again = question_pack::EncodePromptFile(files);
  EXPECT_EQ(std::vector<std::uint8_t>(again.begin(), again.begin() + 17),
            (std::vector<std::uint8_t>{3, 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(again[17], 16);
}

TEST(QuestionPack, WritesControlBytesAsEscapesAndHighBytesAsTheyAre) {
  QuestionFiles files;
  files.choice[0].Question.Assign(
      " \x03"
      "1Blue\\ \xE4\xFF ");
  files.choice[0].Choices[1].Assign("\t");
  const std::string pack = question_pack::WritePack(files);
  EXPECT_NE(pack.find("\n1. \\s\\c1Blue\\\\ \xE4\xFF\\s\n   B. \\x09\n\n2.\n"), std::string::npos);
}

TEST(QuestionPack, Escapes) {
  struct Case {
    std::string written;
    std::string text;  // or the start of the message when `ok` is false
    bool ok;
  };
  const Case cases[] = {
      {R"(a\\b)", "a\\b", true},
      {R"(\c4red)",
       "\x03"
       "4red",
       true},
      {R"(\s\sx\s)", "  x ", true},
      {R"(\x00\x1b\xFF)", std::string("\0\x1B\xFF", 3), true},
      {"\xC9\xCD\xBB", "\xC9\xCD\xBB", true},
      {R"(\q)", "unknown escape \\q", false},
      {R"(trailing \)", "a \\ ends the text", false},
      {R"(\x4)", "\\x takes two hex digits", false},
      {R"(\xG0)", "\\x takes two hex digits", false},
      {"tab\there", "control byte 09 in the text; write it as \\x09", false},
      {"del\x7F", "control byte 7F", false},
      // Plain runs are scanned eight bytes at a time: what stops them must
      // be found at any place in a word, and high bytes must not stop them.
      {R"(a long plain text\\ with an escape deep in it)",
       "a long plain text\\ with an escape deep in it", true},
      {"\xDC\xA0\xFF\x80\xE0\x9F\xDC\xA0\xFF\x80\xDC",
       "\xDC\xA0\xFF\x80\xE0\x9F\xDC\xA0\xFF\x80\xDC", true},
      {"twelve bytes\x01 in", "control byte 01", false},
      {"fifteen  bytes!\x7F", "control byte 7F", false},
  };
  for (const auto& c : cases) {
    std::string text;
    std::string message;
    EXPECT_EQ(question_pack::UnescapeText(c.written, text, message), c.ok) << c.written;
    if (c.ok) {
      EXPECT_EQ(text, c.text) << c.written;
      EXPECT_EQ(question_pack::EscapeText(text).size() >= text.size(), true);
      std::string again;
      EXPECT_TRUE(question_pack::UnescapeText(question_pack::EscapeText(text), again, message));
      EXPECT_EQ(again, text);
    } else {
      EXPECT_TRUE(message.starts_with(c.text)) << c.written << ": " << message;
    }
  }
}

TEST(QuestionPack, AcceptsWhatASysopsEditorMakesOfIt) {
  QuestionFiles files;
  files.choice[4].Question.Assign("Question five");
  files.choice[4].Choices[0].Assign("First");
  files.choice[4].Choices[2].Assign("Third");
  std::string pack = question_pack::WritePack(files);
  // CR LF line ends, tabs for indentation, blanks at line ends, own comments,
  // an empty choice written out, and a Ctrl-Z at the end as DOS editors add.
  std::string edited;
  for (const char c : pack) edited += c == '\n' ? std::string("  \r\n") : std::string(1, c);
  const auto at = edited.find("5. Question five");
  edited.replace(at, 16, "\t# my note\r\n5.\tQuestion five");
  const auto third = edited.find("C. Third");
  edited.replace(third, 8, "C.Third\r\n\tD.");
  edited += "\x1A garbage after the end of the text";

  QuestionFiles parsed;
  std::vector<question_pack::Error> errors;
  ASSERT_TRUE(question_pack::ParsePack(edited, "edited.pack", parsed, errors)) << Messages(errors);
  EXPECT_EQ(question_pack::WritePack(parsed), pack);
}

// A small valid pack, changed one way per case.
int LineOf(const std::string& text, const std::string& needle) {
  const auto at = text.find(needle);
  if (at == std::string::npos) return -1;
  const auto line_start = at + (needle.front() == '\n' ? 1 : 0);
  return 1 + static_cast<int>(
                 std::count(text.begin(), text.begin() + static_cast<long>(line_start), '\n'));
}

TEST(QuestionPack, ReportsEachFaultWithItsLine) {
  QuestionFiles files;
  files.choice[0].Question.Assign("One");
  files.choice[0].Choices[0].Assign("Alpha");
  files.choice[0].Choices[2].Assign("Gamma");
  const std::string valid = question_pack::WritePack(files);
  const auto replace = [&](const std::string& from, const std::string& to) {
    std::string text = valid;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  struct Case {
    std::string pack;
    std::string marker;  // the text on the line the fault is reported on ("" = last line)
    std::string message;
    std::size_t count = 1;  // faults in all, the first of them `message`
  };
  const std::string long_text(73, 'q');
  const std::vector<Case> cases = {
      {replace("1. One", "1. " + long_text), long_text,
       "multiple-choice question 1 has 73 characters; it holds at most 72"},
      {replace("   A. Alpha", "   A. " + long_text), long_text,
       "choice A of multiple-choice question 1 has 73 characters; it holds at most 72"},
      {replace("[yes-no]\n\n1.", "[yes-no]\n\n1. " + std::string(71, 'y')), std::string(71, 'y'),
       "yes/no question 1 has 71 characters; it holds at most 70"},
      {replace("[registry]\n\n1.", "[registry]\n\n1. Seventeen chars!!"), "Seventeen",
       "registry prompt 1 has 17 characters; it holds at most 16"},
      {replace("   C. Gamma", "   C. Gamma\n   U. Ugh"), "U. Ugh", "choices are lettered A to T"},
      {replace("   C. Gamma", "   C. Gamma\n   B. Beta"), "B. Beta",
       "choice B of multiple-choice question 1 comes after C: choices go in letter order"},
      {replace("   C. Gamma", "   C. Gamma\n   C. Again"), "C. Again",
       "choice C of multiple-choice question 1 is given twice"},
      {replace("\n5.\n", "\n"), "\n6.\n", "multiple-choice question 5 is missing"},
      {replace("\n5.\n\n6.\n\n7.\n", "\n"), "\n8.\n",
       "multiple-choice questions 5 to 7 are missing"},
      {replace("\n6.\n", "\n6.\n\n4. again\n"), "4. again",
       "multiple-choice question 4 is out of order: 7 comes next"},
      {replace("\n60.\n", "\n60.\n\n61. More\n"), "61. More",
       "multiple-choice question 61: they are numbered 1 to 60"},
      {replace("\n20.\n\n[rating]", "\n[rating]"), "[rating]", "yes/no question 20 is missing"},
      {replace("[rating]", "[ratings]"), "[ratings]",
       "unknown section [ratings]; the sections are [multiple-choice], [yes-no], [rating] and "
       "[registry]",
       2},
      {replace("[rating]", "[rating"), "[rating", "a section header ends with ]", 2},
      {valid + "[yes-no]\n1. again\n", "[yes-no]\n1. again", "section [yes-no] comes twice"},
      {replace("[multiple-choice]", "Hello\n[multiple-choice]"), "Hello",
       "expected a section header such as [multiple-choice]"},
      {replace("   A. Alpha", "   Alpha"), "   Alpha",
       R"(expected a question such as "1. text" or a choice such as "A. text")"},
      {replace("[yes-no]\n\n1.", "[yes-no]\n\nA. choice\n1."), "A. choice",
       R"(expected a numbered line such as "1. text")"},
      {replace("1. One", "1. One\\q"), "One\\q",
       "multiple-choice question 1: unknown escape \\q; the escapes are \\\\, \\c, \\s and \\xHH"},
      {replace("1. One", "1. One\x01"), "One\x01",
       "multiple-choice question 1: control byte 01 in the text; write it as \\x01"},
      {valid.substr(0, valid.find("[registry]")), "", "section [registry] is missing"},
  };
  for (const auto& c : cases) {
    QuestionFiles parsed;
    std::vector<question_pack::Error> errors;
    EXPECT_FALSE(question_pack::ParsePack(c.pack, "bad.pack", parsed, errors)) << c.message;
    ASSERT_EQ(errors.size(), c.count) << Messages(errors);
    const int line = c.marker.empty()
                         ? static_cast<int>(std::count(c.pack.begin(), c.pack.end(), '\n'))
                         : LineOf(c.pack, c.marker);
    EXPECT_EQ(question_pack::FormatError(errors[0]),
              "bad.pack:" + std::to_string(line) + ": " + c.message);
  }
}

TEST(QuestionPack, ReportsEveryFaultNotOnlyTheFirst) {
  const std::string pack = "[multiple-choice]\n1. " + std::string(80, 'a') +
                           "\n   A. ok\n2. \\q\n"
                           "[yes-no]\n[rating]\n";
  QuestionFiles parsed;
  std::vector<question_pack::Error> errors;
  EXPECT_FALSE(question_pack::ParsePack(pack, "p", parsed, errors));
  EXPECT_EQ(Messages(errors),
            "p:2: multiple-choice question 1 has 80 characters; it holds at most 72\n"
            "p:4: multiple-choice question 2: unknown escape \\q; the escapes are \\\\, \\c, \\s "
            "and \\xHH\n"
            "p:5: multiple-choice questions 3 to 60 are missing\n"
            "p:6: yes/no questions 1 to 20 are missing\n"
            "p:6: rating questions 1 to 20 are missing\n"
            "p:6: section [registry] is missing\n");
}

// ---------------------------------------------------------------------------
// Users files.

TEST(UsersFile, SampleUsersAreValidForTheSamplePack) {
  QuestionFiles files;
  std::vector<question_pack::Error> errors;
  ASSERT_TRUE(
      question_pack::ParsePack(ReadSample("questions.pack"), "questions.pack", files, errors));
  std::vector<datafiles::UserRecord> users;
  ASSERT_TRUE(
      question_pack::ParseUsers(ReadSample("users.txt"), "users.txt", &files.choice, users, errors))
      << Messages(errors);
  ASSERT_GE(users.size(), 30U);
  EXPECT_EQ(question_pack::EncodeUserFile(users).size(), users.size() * 1286);

  int females = 0;
  std::set<int> percentages;
  for (const auto& user : users) {
    females += user.Male == 0 ? 1 : 0;
    const auto answers = user.Answers.View();
    ASSERT_EQ(answers.size(), 100U) << user.Name.View();
    for (int i = 0; i < 60; ++i) {
      ASSERT_TRUE(answers[i] >= 'A' && answers[i] <= 'T');
      EXPECT_FALSE(files.choice[i].Choices[answers[i] - 'A'].Empty()) << user.Name.View();
    }
    for (int i = 60; i < 80; ++i) EXPECT_TRUE(answers[i] == 'Y' || answers[i] == 'N');
    for (int i = 80; i < 100; ++i) EXPECT_TRUE(answers[i] >= '1' && answers[i] <= '5');
    EXPECT_FALSE(user.Info[0].Empty() && user.Info[2].Empty()) << user.Name.View();
    // The matching percentage against every other user, to see the spread.
    for (const auto& other : users) {
      if (&other == &user) continue;
      const auto theirs = other.Answers.View();
      int score = 0;
      for (int i = 0; i < 80; ++i) score += theirs[i] == answers[i] ? 4 : 0;
      for (int i = 80; i < 100; ++i) score += 4 - std::abs(theirs[i] - answers[i]);
      percentages.insert(score / 4);
    }
  }
  EXPECT_GE(females, 12);
  EXPECT_GE(static_cast<int>(users.size()) - females, 12);
  EXPECT_LE(*percentages.begin(), 40);
  EXPECT_GE(*percentages.rbegin(), 80);
}

TEST(UsersFile, ReadsEveryField) {
  const std::string text =
      "# a comment\n"
      "[user]\n"
      "name: \\sMoon\\c2light\n"
      "sex: M\n"
      "number: 32767\n"
      "last-on: 12/31/99\n"
      "answers: " +
      std::string(60, 'B') + " " + std::string(20, 'Y') + " " + std::string(20, '5') +
      "\n"
      "info 20: \xB0 last line\n"
      "\n[user]\r\nname: Quiet\r\nsex: F\r\nnumber: 0\r\n";
  std::vector<datafiles::UserRecord> users;
  std::vector<question_pack::Error> errors;
  ASSERT_TRUE(question_pack::ParseUsers(text, "u", nullptr, users, errors)) << Messages(errors);
  ASSERT_EQ(users.size(), 2U);
  EXPECT_EQ(users[0].Name.View(),
            " Moon\x03"
            "2light");
  EXPECT_EQ(users[0].Male, 1);
  EXPECT_EQ(users[0].UserNumber, 32767);
  EXPECT_EQ(users[0].LastOn.View(), "12/31/99");
  EXPECT_EQ(users[0].Answers.View(),
            std::string(60, 'B') + std::string(20, 'Y') + std::string(20, '5'));
  EXPECT_EQ(users[0].Info[19].View(), "\xB0 last line");
  EXPECT_EQ(users[0].Reserved, 0);
  EXPECT_EQ(users[1].Name.View(), "Quiet");
  EXPECT_EQ(users[1].Male, 0);
  EXPECT_TRUE(users[1].Answers.Empty());
  EXPECT_TRUE(users[1].LastOn.Empty());
}

TEST(UsersFile, ReportsEachFaultWithItsLine) {
  QuestionFiles files;
  files.choice[2].Choices[0].Assign("only A");
  for (int i = 0; i < 60; ++i) {
    if (i != 2) files.choice[i].Choices[1].Assign("B");
  }
  std::string answers = std::string(60, 'B') + std::string(20, 'N') + std::string(20, '3');
  answers[2] = 'A';
  std::string wrong_choice = answers;
  wrong_choice[2] = 'B';
  const auto user = [&](const std::string& extra) {
    return "[user]\nname: Ann\nsex: F\nnumber: 7\n" + extra;
  };
  struct Case {
    std::string text;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"name: Ann\n", "u:1: expected [user] to start a user"},
      {user("answers: " + wrong_choice + "\n"),
       "u:5: answer 3 is \"B\", but multiple-choice question 3 has no choice B"},
      {user("answers: " + answers.substr(1) + "\n"),
       "u:5: answers has 99 characters; it takes 100: 60 letters A to T, 20 Y or N, 20 digits 1 "
       "to 5"},
      {user("answers: " + answers.substr(0, 59) + "U" + answers.substr(60) + "\n"),
       "u:5: answer 60 is \"U\"; answers 1 to 60 are letters A to T"},
      {user("answers: " + answers.substr(0, 70) + "y" + answers.substr(71) + "\n"),
       "u:5: answer 71 is \"y\"; answers 61 to 80 are Y or N"},
      {user("answers: " + answers.substr(0, 99) + "6\n"),
       "u:5: answer 100 is \"6\"; answers 81 to 100 are digits 1 to 5"},
      {"[user]\nname: Ann\nnumber: 7\n", "u:1: this user has no sex"},
      {user("sex: M\n"), "u:5: sex is given twice"},
      {"[user]\nname: Ann\nsex: f\nnumber: 7\n", "u:3: sex is F or M"},
      {"[user]\nname: Ann\nsex: F\nnumber: 40000\n",
       "u:4: number is a user number from 0 to 32767"},
      {"[user]\nname: Ann\nsex: F\nnumber: -1\n", "u:4: number is a user number from 0 to 32767"},
      {"[user]\nname: " + std::string(31, 'n') + "\nsex: F\nnumber: 1\n",
       "u:2: name has 31 characters; it holds at most 30"},
      {"[user]\nname:\nsex: F\nnumber: 1\n", "u:2: the name is empty"},
      {user("last-on: 2024-01-01\n"), "u:5: last-on has 10 characters; it holds at most 8"},
      {user("info 21: x\n"), "u:5: registry lines are info 1 to info 20"},
      {user("info 3: " + std::string(57, 'i') + "\n"),
       "u:5: info 3 has 57 characters; it holds at most 56"},
      {user("info 3: a\ninfo 3: b\n"), "u:6: info 3 is given twice"},
      {user("age: 30\n"),
       "u:5: unknown key \"age\"; the keys are name, sex, number, last-on, answers and info 1 to "
       "info 20"},
      {user("just text\n"), "u:5: expected \"key: value\""},
      {user("") + user(""), "u:5: user \"Ann\" comes twice"},
  };
  for (const auto& c : cases) {
    std::vector<datafiles::UserRecord> users;
    std::vector<question_pack::Error> errors;
    EXPECT_FALSE(question_pack::ParseUsers(c.text, "u", &files.choice, users, errors)) << c.error;
    EXPECT_EQ(Messages(errors), c.error + "\n");
  }
}

}  // namespace
