// The questionnaire: 60 multiple-choice questions, each on its own screen,
// then 20 yes/no and 20 rating questions on one screen each. The caller's
// answers reach the user file only when all 100 are given.
#include <string>
#include <string_view>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"

namespace door {

namespace {

// Stored for a question whose record offers no choice at all, which would
// otherwise hold the caller for good. The caller is not asked; every caller
// gets the same letter there, so the position adds the same to every score
// and the order of the matches stays as the real answers make it.
constexpr char kNoChoiceLetter = 'A';

char ChoiceLetter(int choice_index) {
  return static_cast<char>('A' + choice_index);
}

// The letters of the choices present in the question, in order.
std::string PresentChoices(const datafiles::ChoiceQuestion& question) {
  std::string letters;
  for (int j = 0; j < datafiles::kChoiceCount; ++j) {
    if (!question.Choices[j].Empty()) letters += ChoiceLetter(j);
  }
  return letters;
}

void ShowChoiceQuestion(int number, const datafiles::ChoiceQuestion& question) {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.Print(std::to_string(number + 1));
  term.Print(".  ");
  term.PrintLine(question.Question.View());
  term.NewLine();
  for (int j = 0; j < datafiles::kChoiceCount; ++j) {
    if (question.Choices[j].Empty()) continue;
    term.SetColor(kBlue, kBlack);
    term.Print(std::string(1, ChoiceLetter(j)));
    term.Print(".  ");
    term.SetColor(kCyan, kBlack);
    term.PrintLine(question.Choices[j].View());
  }
}

// Appends the 60 letters; false when the call ended before the last.
bool AskChoiceQuestions(std::string& answers) {
  Terminal& term = Term();
  dos::RecordFile choice_file;
  OpenChoiceFile(choice_file);
  datafiles::ChoiceQuestion question;
  for (int i = 0; i < datafiles::kChoiceQuestionCount; ++i) {
    choice_file.Seek(i);
    datafiles::ReadRecord(choice_file, question);
    const std::string present = PresentChoices(question);
    if (present.empty()) {
      answers += kNoChoiceLetter;
      continue;
    }
    ShowChoiceQuestion(i, question);
    term.NewLine();
    term.SetColor(kMagenta, kBlack);
    term.Print("Your answer: ");
    const char letter = WaitForKey(present, true);
    if (letter == 0) return false;
    answers += letter;
    term.SetColor(kMagenta, kBlack);
    term.PrintLine(std::string(1, letter));
  }
  choice_file.Close();
  return true;
}

bool AskYesNoQuestions(dos::RecordFile& short_file, std::string& answers) {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine("Answer yes or no");
  term.NewLine();
  datafiles::ShortQuestion question;
  for (int i = 0; i < datafiles::kYesNoCount; ++i) {
    short_file.Seek(i);
    datafiles::ReadRecord(short_file, question);
    term.SetColor(kBlue, kBlack);
    term.Print(question.Text.View());
    term.SetColor(kCyan, kBlack);
    term.Print(" [y/n]? ");
    const char answer = WaitForKey("YN", true);
    if (answer == 0) return false;
    answers += answer;
    term.SetColor(kMagenta, kBlack);
    term.PrintLine(answer == 'Y' ? " Yes." : " No.");
  }
  return true;
}

bool AskRatingQuestions(dos::RecordFile& short_file, std::string& answers) {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine("[Rating System:  1 = very little to 5 = very much]");
  term.NewLine();
  datafiles::ShortQuestion question;
  for (int i = datafiles::kYesNoCount; i < datafiles::kShortQuestionCount; ++i) {
    short_file.Seek(i);
    datafiles::ReadRecord(short_file, question);
    term.SetColor(kBlue, kBlack);
    term.Print(question.Text.View());
    term.SetColor(kCyan, kBlack);
    term.Print(" [1-5]? ");
    const char rating = WaitForKey("12345", false);
    if (rating == 0) return false;
    answers += rating;
    term.SetColor(kMagenta, kBlack);
    term.PrintLine(std::string(1, rating));
  }
  return true;
}

}  // namespace

void AnswerQuestions() {
  // The answers grow here; CurrentUser and the file keep the earlier ones
  // until the 100th, so a call that ends half-way leaves them as they were.
  std::string answers;
  if (!AskChoiceQuestions(answers)) return;
  dos::RecordFile short_file;
  OpenShortFile(short_file);
  if (!AskYesNoQuestions(short_file, answers)) return;
  if (!AskRatingQuestions(short_file, answers)) return;
  short_file.Close();

  SaveCurrentUser([&](datafiles::UserRecord& user) { user.Answers.Assign(answers); });
}

}  // namespace door
