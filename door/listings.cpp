// Profiles and listings: the personal information registry, the user list,
// the view of another user's profile and answers, information and help.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"

namespace door {

namespace {

constexpr int kRegistryLineLength = 56;
constexpr int kViewNameLength = 30;
constexpr std::size_t kHelpLineLength = 160;

constexpr std::size_t kFirstYesNoPosition = 60;  // 0-based, in the AnswerString
constexpr std::size_t kFirstRatingPosition = 80;

// The character at a 0-based position of the answers, 0 beyond their end
// (damaged or foreign records may hold fewer than 100).
char AnswerAt(const datafiles::UserRecord& user, std::size_t position) {
  const std::string_view answers = user.Answers.View();
  return position < answers.size() ? answers[position] : '\0';
}

// The first answered user with this name in any case, read into OtherUser:
// the list shows names as stored, and the view takes what is typed in upper
// case. A record spelled exactly as typed comes before one in another case.
bool FindAnsweredUser(std::string_view name) {
  dos::RecordFile users;
  OpenUserFileForScan(users);
  bool exact = false;
  bool found = false;
  userfile::Scan scan(users);
  while (!exact && scan.Next()) {
    if (scan.Answers().empty() || !SameName(scan.Name(), name)) continue;
    exact = scan.Name() == name;
    if (found && !exact) continue;
    scan.Decode(State().OtherUser);
    found = true;
  }
  users.Close();
  return found;
}

}  // namespace

void EditRegistry() {
  Terminal& term = Term();
  dos::RecordFile prompt_file;
  OpenPromptFile(prompt_file);
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine("Personal Information Registry -- Press <RETURN> for blank answer");
  term.NewLine();

  // The new lines are kept aside: a call that ends before the last one
  // leaves the caller's earlier lines in place, in memory and on disk.
  decltype(datafiles::UserRecord::Info) lines;
  datafiles::InfoPrompt prompt;
  std::string line;
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    prompt_file.Seek(i);
    datafiles::ReadRecord(prompt_file, prompt);
    term.SetColor(kBlue, kBlack);
    term.Print(prompt.Label.View());
    term.Print(": ");
    line.clear();
    term.SetColor(kCyan, kBlack);
    term.InputLine(line, kRegistryLineLength);
    if (term.CallEnded()) return;
    lines[i].Assign(line);
  }
  prompt_file.Close();

  SaveCurrentUser([&](datafiles::UserRecord& user) { user.Info = lines; });
}

void ListUsers() {
  Terminal& term = Term();
  // The names are taken first and shown after the file is closed: a slow
  // line to the caller must not hold the other nodes' writes back.
  struct Listed {
    bool answered;
    std::string name;
  };
  std::vector<Listed> records;
  dos::RecordFile users;
  OpenUserFileForScan(users);
  userfile::Scan scan(users);
  while (scan.Next()) records.push_back({!scan.Answers().empty(), CleanName(scan.Name())});
  users.Close();

  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine("Morvanti Users");
  term.NewLine();
  // The lines go to the caller's line a few dozen at a time rather than a
  // piece at a time.
  constexpr std::size_t kLinesGathered = 32;
  for (std::size_t first = 0; first < records.size(); first += kLinesGathered) {
    const Terminal::GatheredOutput gathered(term);
    const std::size_t end = std::min(records.size(), first + kLinesGathered);
    for (std::size_t i = first; i < end; ++i) {
      term.SetColor(kGreen, kBlack);
      if (records[i].answered) term.PrintLine(records[i].name);
    }
  }
  term.NewLine();
  PauseUnlessEnded();
}

void ViewUser() {
  Terminal& term = Term();
  term.NewLine();
  std::string name;
  term.SetColor(kGreen, kBlack);
  term.Print("User to view: ");
  term.SetColor(kBlue, kBlack);
  term.InputLineUpper(name, kViewNameLength);
  if (term.CallEnded()) return;
  if (!FindAnsweredUser(name)) return;

  dos::RecordFile prompt_file;
  OpenPromptFile(prompt_file);
  ShowUserInfo(prompt_file);
  prompt_file.Close();
  if (term.CallEnded()) return;

  dos::RecordFile choice_file;
  OpenChoiceFile(choice_file);
  for (int first = 0; first < datafiles::kChoiceQuestionCount && !term.CallEnded(); first += 20) {
    ShowChoiceAnswers(choice_file, first, first + 19);
  }
  choice_file.Close();
  if (term.CallEnded()) return;

  dos::RecordFile short_file;
  OpenShortFile(short_file);
  ShowYesNoAnswers(short_file);
  if (!term.CallEnded()) ShowRatingAnswers(short_file);
  short_file.Close();
}

void ShowUserInfo(dos::RecordFile& prompt_file) {
  Terminal& term = Term();
  const datafiles::UserRecord& other = State().OtherUser;
  term.ClearScreen();
  term.NewLine();
  datafiles::InfoPrompt prompt;
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    term.SetColor(kBlue, kBlack);
    prompt_file.Seek(i);
    datafiles::ReadRecord(prompt_file, prompt);
    term.Print(prompt.Label.View());
    term.Print(": ");
    term.SetColor(kCyan, kBlack);
    term.PrintLine(other.Info[i].View());
  }
  term.NewLine();
  PauseUnlessEnded();
}

void ShowChoiceAnswers(dos::RecordFile& choice_file, int first, int last) {
  Terminal& term = Term();
  const datafiles::UserRecord& other = State().OtherUser;
  term.ClearScreen();
  term.SetColor(kCyan, kBlack);
  term.PrintLine(" ");
  datafiles::ChoiceQuestion question;
  for (int i = first; i <= last; ++i) {
    choice_file.Seek(i);
    datafiles::ReadRecord(choice_file, question);
    // A letter outside A to T (damaged or foreign data) names no choice and
    // shows as an empty line, as an absent choice does.
    const char letter = AnswerAt(other, static_cast<std::size_t>(i));
    const bool names_choice = letter >= 'A' && letter < 'A' + datafiles::kChoiceCount;
    term.PrintLine(names_choice ? question.Choices[letter - 'A'].View() : std::string_view{});
  }
  term.NewLine();
  PauseUnlessEnded();
}

void ShowYesNoAnswers(dos::RecordFile& short_file) {
  Terminal& term = Term();
  const datafiles::UserRecord& other = State().OtherUser;
  term.ClearScreen();
  term.NewLine();
  datafiles::ShortQuestion question;
  for (int i = 0; i < datafiles::kYesNoCount; ++i) {
    short_file.Seek(i);
    datafiles::ReadRecord(short_file, question);
    term.Print(question.Text.View());
    term.Print(": ");
    term.PrintLine(AnswerAt(other, kFirstYesNoPosition + i) == 'Y' ? " Yes." : " No.");
  }
  term.NewLine();
  PauseUnlessEnded();
}

void ShowRatingAnswers(dos::RecordFile& short_file) {
  Terminal& term = Term();
  const datafiles::UserRecord& other = State().OtherUser;
  term.ClearScreen();
  term.NewLine();
  datafiles::ShortQuestion question;
  for (int i = 0; i < datafiles::kRatingCount; ++i) {
    short_file.Seek(datafiles::kYesNoCount + i);
    datafiles::ReadRecord(short_file, question);
    term.Print(question.Text.View());
    term.Print(": ");
    const char rating = AnswerAt(other, kFirstRatingPosition + i);
    term.PrintLine(rating == '\0' ? std::string() : std::string(1, rating));
  }
  term.NewLine();
  PauseUnlessEnded();
}

void ShowInformation() {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine("Please e-mail all your comments, suggestions, and questions to:");
  term.NewLine();
  constexpr std::string_view kContactLines[] = {
      "The Morvanti developers, known on the nets as Lodestar",
      "The Lodestar Point BBS",
      "300/1200/2400/9600/14400 bps, 24 hours a day",
      "(555) 014-3370",
      "Lodestar @5551 on WWIVnet",
  };
  for (std::string_view line : kContactLines) {
    term.SetColor(kBlue, kBlack);
    term.PrintLine(line);
  }
  term.NewLine();
  term.NewLine();
  term.NewLine();
  PauseUnlessEnded();
}

void ShowHelp() {
  Terminal& term = Term();
  term.ClearScreen();
  dos::TextFile help;
  // The help file is the door's own: a link under its name is neither read
  // (it could show callers any file the BBS may read) nor followed to
  // create its target.
  const int result = help.TryOpenRead(datafiles::kHelpFileName, dos::OpenRule::kOwnFile);
  if (result == dos::kFileNotFound) {
    // The sysop gets an empty file to fill in.
    help.Create(datafiles::kHelpFileName, dos::OpenRule::kOwnFile);
  } else if (result != dos::kOk) {
    dos::RunError(result);
  } else {
    while (!help.Eof()) term.PrintLine(help.ReadLine(kHelpLineLength));
  }
  help.Close();
  term.NewLine();
  PauseUnlessEnded();
}

}  // namespace door
