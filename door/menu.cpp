// The door's spine: the run, the caller's record at start-up, the main menu
// and the way back to the BBS.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"
#include "text/text.h"

namespace door {

DoorState& State() {
  static DoorState state;
  return state;
}

Terminal& Term() {
  Terminal* term = State().terminal;
  // Only RunDoor's call sets it; no part of the door runs without it.
  if (term == nullptr) dos::RunError(dos::kInternalError);
  return *term;
}

// ---------------------------------------------------------------------------
// The run.

namespace {
constexpr double kLastWordsSeconds = 5;
}  // namespace

void RunDoor(Terminal& term, const Call& call) {
  State().terminal = &term;
  term.Open(call);
  StartUp(call.caller);
  while (!State().QuitRequested) MenuCommand();
  const bool time_up = term.OpenForLastScreens();
  term.ClearScreen();
  ShowInformation();
  if (time_up) {
    term.PrintLine("Your time is up: back to the BBS.");
    // The BBS clears the screen for its own menu as soon as the door ends:
    // the caller gets a few seconds to read why the call is over.
    term.LingerForKey(kLastWordsSeconds);
  }
  // The wait lets the last bytes leave the port before it is closed, also
  // when a time limit ended the call; after a hang-up nobody reads them.
  if (!term.CallEnded() || term.EndedOnLiveLine()) dos::Delay(term.edition().end_delay_ms);
  dos::Halt(0);
}

// ---------------------------------------------------------------------------
// Start-up.

namespace {

// A drop file does not say the caller's sex: a first-time caller is asked,
// once. False when the call ended instead of an answer.
bool AskSex(CallerData& caller) {
  Terminal& term = Term();
  term.NewLine();
  term.SetColor(kYellow, kBlack);
  term.Print("Are you male or female (M/F)? ");
  term.SetColor(kWhite, kBlack);
  const char answer = WaitForKey("MF", true);
  if (answer == 0) return false;
  term.PrintLine(std::string(1, answer));
  caller.CallerIsMale = answer == 'M';
  caller.SexKnown = true;
  return true;
}

}  // namespace

void StartUp(const CallerData& from_call) {
  CallerData caller = from_call;
  // One scan finds a caller on file; only a new one whose sex the drop file
  // does not give is asked, and the file scanned again after the answer,
  // since another node may have added the caller while the door waited. A
  // call that ends before the answer leaves the user file as it was.
  const bool answered =
      FindOrCreateCaller(caller) || (AskSex(caller) && FindOrCreateCaller(caller));
  State().QuitRequested = !answered;
}

bool FindOrCreateCaller(const CallerData& caller) {
  DoorState& state = State();
  const datafiles::PString<30> name(caller.CallerName);
  // The user file is opened only once no tool that moves records is at work.
  if (const int error = state.Presence.Enter(); error != dos::kOk) dos::RunError(error);
  datafiles::UserRecord fresh;
  fresh.Name = name;
  fresh.Male = caller.CallerIsMale ? 1 : 0;
  fresh.UserNumber = caller.CallerNumber;
  dos::RecordFile users;
  OpenUserFile(users);
  const auto found = userfile::FindOrAppendCaller(
      users, state.Presence, name.View(), SameName, caller.SexKnown ? &fresh : nullptr,
      [&](datafiles::UserRecord& user) { user.LastOn.Assign(caller.CallerLastOn); });
  users.Close();
  if (!found) return false;
  state.CurrentUserIndex = found->index;
  state.CurrentUser = found->record;
  return true;
}

// ---------------------------------------------------------------------------
// Files.

void OpenUserFile(dos::RecordFile& file) {
  const int result =
      userfile::TryOpen(file, datafiles::kUserFileName, userfile::Access::kReadWriteCreate);
  if (result != dos::kOk) dos::RunError(result);
}

void OpenUserFileForScan(dos::RecordFile& file) {
  OpenUserFile(file);
  userfile::LockForScan(file);
}

void SaveCurrentUser(const std::function<void(datafiles::UserRecord&)>& change) {
  DoorState& state = State();
  dos::RecordFile users;
  OpenUserFile(users);
  // A record the file no longer holds (cut short behind the door's back)
  // is written whole, as the caller has it.
  datafiles::UserRecord record = state.CurrentUser;
  userfile::UpdateRecord(users, state.CurrentUserIndex, record, change);
  users.Close();
  state.CurrentUser = record;
}

namespace {

void OpenQuestionFile(dos::RecordFile& file, std::string_view name, std::size_t record_size,
                      std::string_view message) {
  if (file.TryOpenRead(name, record_size) == dos::kOk) return;
  Terminal& term = Term();
  term.NewLine();
  term.SetColor(kRed, kWhite);
  term.PrintLine(message);
  dos::Halt(0);
}

}  // namespace

void OpenChoiceFile(dos::RecordFile& file) {
  OpenQuestionFile(file, datafiles::kChoiceFileName, datafiles::kChoiceQuestionSize,
                   "ERROR: MORVANTI.MC file not found.  Please consult MORVANTI.DOC.");
}

void OpenShortFile(dos::RecordFile& file) {
  OpenQuestionFile(file, datafiles::kShortFileName, datafiles::kShortQuestionSize,
                   "ERROR: MORVANTI.KEY file not found.  Please consult MORVANTI.DOC.");
}

void OpenPromptFile(dos::RecordFile& file) {
  OpenQuestionFile(file, datafiles::kPromptFileName, datafiles::kInfoPromptSize,
                   "ERROR: MORVANTI.FIB not found.  Please consult MORVANTI.DOC.");
}

void PauseUnlessEnded() {
  Terminal& term = Term();
  // A call ended by a time limit still has its caller on the line: the
  // serial edition's pause then shows no prompt and does not wait, but still
  // sends its colour changes. The console edition's pause would wait.
  const bool waits = term.edition().waits_after_call_end;
  if (!term.CallEnded() || (term.EndedOnLiveLine() && !waits)) term.Pause();
}

char WaitForKey(std::string_view accepted, bool upper_case) {
  Terminal& term = Term();
  for (;;) {
    char key = term.GetKey();
    if (term.CallEnded()) return 0;
    if (upper_case) key = text::UpCase(key);
    if (key != 0 && accepted.find(key) != std::string_view::npos) return key;
  }
}

// ---------------------------------------------------------------------------
// The main menu.

namespace {

constexpr std::string_view kMenuKeys = "AFHIPQUV";

// The title line's notice after the version.
constexpr std::string_view kAuthorNotice = "(c) 1994 The Morvanti developers";

struct MenuItem {
  std::string_view key;
  std::string_view rest;
};
constexpr MenuItem kMenuItems[] = {
    {"[A]", "nswer the questions"},
    {"[F]", "ind matches"},
    {"[H]", "elp"},
    {"[I]", "nformation"},
    {"[P]", "ersonal information registry"},
    {"[Q]", "uit to BBS"},
    {"[U]", "ser list"},
    {"[V]", "iew answers"},
};

bool HasAnswered() {
  return !State().CurrentUser.Answers.Empty();
}

}  // namespace

void ShowMainMenu() {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kRed, kWhite);
  term.PrintLine(std::string(term.edition().version) + "  " + std::string(kAuthorNotice));
  term.NewLine();
  for (const MenuItem& item : kMenuItems) {
    term.SetColor(kBlue, kBlack);
    term.Print(item.key);
    term.SetColor(kCyan, kBlack);
    term.PrintLine(item.rest);
  }
  term.NewLine();
  term.SetColor(kMagenta, kBlack);
  term.Print("Command(A,F,I,P,Q,U,V): ");
}

void ShowMustAnswer() {
  Terminal& term = Term();
  term.ClearScreen();
  term.SetColor(kMagenta, kBlue);
  term.PrintLine("You must answer the questions first!");
  term.NewLine();
  PauseUnlessEnded();
}

void MenuCommand() {
  Terminal& term = Term();
  DoorState& state = State();
  ShowMainMenu();
  // An ended call goes back to the BBS like a caller who quits.
  state.MenuKey = WaitForKey(kMenuKeys, true);
  if (state.MenuKey == 0) state.MenuKey = 'Q';
  term.NewLine();
  switch (state.MenuKey) {
    case 'A':
      AnswerQuestions();
      break;
    case 'F':
      if (HasAnswered()) {
        FindMatches();
      } else {
        ShowMustAnswer();
      }
      break;
    case 'H':
      ShowHelp();
      break;
    case 'I':
      ShowInformation();
      break;
    case 'P':
      EditRegistry();
      break;
    case 'U':
      ListUsers();
      break;
    case 'V':
      if (HasAnswered()) {
        ViewUser();
      } else {
        ShowMustAnswer();
      }
      break;
    default:  // Q
      state.QuitRequested = true;
      break;
  }
  // Whatever the command was doing when the call ended, the door now goes
  // back to the BBS.
  if (term.CallEnded()) state.QuitRequested = true;
}

}  // namespace door
