/*
 * Plays scripted calls to the door program and returns what they produced as named transcripts,
 * ready to be recorded or compared. Sessions builds the scripts; RunSerial and RunConsole both lay
 * out a fresh Site, so changes to the user file do not carry over between runs. RunSerial works
 * in-process: when the door waits for a key, DoorWaits notes the screen, collects the caller's
 * bytes and performs one step, sharing its state through the global run. The exit procedure
 * collects the rest and ThrowEnd brings control back. RunConsole starts a separate program and
 * hands it the caller's keys in one piece.
 */
#include "tests/golden/sessions.h"

#include <chrono>
#include <cstdio>
#include <string_view>
#include <thread>

#include "datafiles/datafiles.h"
#include "door/door.h"
#include "door/terminal.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "platform/pc_serial/pc_serial.h"
#include "serial/serial.h"
#include "serial_edition/serial_edition.h"
#include "tests/support/doubles/doubles.h"
#include "tests/support/records.h"
#include "tests/support/support.h"
#include "tests/terminal/program_run.h"

namespace golden {
namespace {

using Kind = Step::Kind;
constexpr double kNoon = 12 * 3600.0;

// ---------------------------------------------------------------------------
// The data set: question files, a help text with colour codes, five users.

std::string Answers(char first, char second, char yes, char rating) {
  // The result is 60 choice letters, 20 yes/no letters and 20 ratings. Every third choice is
  // second, every fourth yes/no is the opposite of yes, and the ratings cycle around rating: '3'
  // gives 2, 3, 4, 2 and so on. A rating of '2' to '4' keeps them within 1 to 5.
  std::string answers;
  for (int i = 0; i < 60; ++i) answers += i % 3 == 0 ? second : first;
  for (int i = 0; i < 20; ++i) answers += i % 4 == 0 ? (yes == 'Y' ? 'N' : 'Y') : yes;
  for (int i = 0; i < 20; ++i) answers += static_cast<char>(rating + (i % 3) - 1);
  return answers;
}

datafiles::UserRecord User(std::string_view name, bool male, std::string_view answers,
                           std::int16_t number) {
  datafiles::UserRecord user = test_support::MakeUser(name, male ? 1 : 0, answers, "11/30/26");
  user.UserNumber = number;
  return user;
}

void WriteDataSet(const std::filesystem::path& data) {
  std::string bytes;
  for (int i = 0; i < datafiles::kChoiceQuestionCount; ++i) {
    datafiles::ChoiceQuestion question;
    question.Question.Assign("Question " + std::to_string(i + 1) + ": which do you like best?");
    // Question 1 leaves a gap at C, and indexes 3, 10, 17 and so on offer A and B alone.
    // QuestionnaireKeys relies on this same pattern with the same zero-based index, so the two
    // must change together.
    const std::string_view letters = i == 0 ? "ABD" : (i % 7 == 3 ? "AB" : "ABCDE");
    for (const char letter : letters) {
      question.Choices[letter - 'A'].Assign("Choice " + std::string(1, letter) + " of " +
                                            std::to_string(i + 1));
    }
    bytes += test_support::Encoded(question);
  }
  test_support::WriteFile(data / datafiles::kChoiceFileName, bytes);

  bytes.clear();
  for (int i = 0; i < datafiles::kShortQuestionCount; ++i) {
    datafiles::ShortQuestion question;
    // The first 20 are yes/no questions and the rest are ratings, in the order Answers and
    // QuestionnaireKeys use. Numbering runs on, so index 20 is "Rate thing 21".
    question.Text.Assign((i < 20 ? "Do you like thing " : "Rate thing ") + std::to_string(i + 1));
    bytes += test_support::Encoded(question);
  }
  test_support::WriteFile(data / datafiles::kShortFileName, bytes);

  bytes.clear();
  for (int i = 0; i < datafiles::kPromptCount; ++i) {
    datafiles::InfoPrompt prompt;
    prompt.Label.Assign("Prompt " + std::to_string(i + 1));
    bytes += test_support::Encoded(prompt);
  }
  test_support::WriteFile(data / datafiles::kPromptFileName, bytes);

  // The literals break after the 03 byte because a hex escape takes in all hex digits that follow
  // it: written in one piece, the digit of the colour code would become part of the escape.
  std::string help =
      "\x03"
      "1Blue \x03"
      "2green \x03"
      "3cyan \x03"
      "4red \x03"
      "5magenta \x03"
      "7white \x03"
      "0white\r\n"
      "A plain line of help.\r\n"
      "Ends with a code\x03";
  // The 03 byte that ends the text above is now followed by a carriage return instead of a digit.
  // The 170 characters then make a line longer than two rows of 80.
  help += "\r\n" + std::string(170, '=') + "\r\n";
  for (int i = 1; i <= 24; ++i) help += "Help line " + std::to_string(i) + "\r\n";
  test_support::WriteFile(data / datafiles::kHelpFileName, help);

  datafiles::UserRecord alice = User("ALICE", false, Answers('A', 'B', 'Y', '3'), 1);
  // Prompts 1, 4, 7 and so on get a text; the ones between stay empty, so a record with gaps is
  // covered too.
  for (int i = 0; i < datafiles::kPromptCount; i += 3)
    alice.Info[i].Assign("Alice's line " + std::to_string(i + 1));
  datafiles::UserRecord carol = User("CAROL", false, Answers('C', 'A', 'N', '2'), 3);
  carol.Info[0].Assign(
      "Carol likes \x03"
      "2gardens");
  // The records stand in the order of their user numbers, 1 to 5. DAVE has an empty answer string,
  // the case of a user without a questionnaire.
  test_support::WriteFile(data / datafiles::kUserFileName,
                          test_support::EncodedAll(std::vector<datafiles::UserRecord>{
                              alice,
                              User("BOB", true, Answers('B', 'A', 'N', '4'), 2),
                              carol,
                              User("DAVE", true, "", 4),
                              User("ERIK", true, Answers('A', 'C', 'Y', '3'), 5),
                          }));
}

std::string ChainFile(const Session& session, const std::filesystem::path& gfiles,
                      const std::filesystem::path& data) {
  // ALICE is the name of a record in the data set, with the matching sex; NEW CALLER has none, so
  // the door meets an unknown user.
  const std::string name = session.known_caller ? "ALICE" : "NEW CALLER";
  const std::string sex = session.known_caller ? "F" : "M";
  return "9\r\n" + name + "\r\nA Caller\r\n\r\n33\r\n" + sex + "\r\n0.00\r\n12/23/26\r\n80\r\n" +
         "25\r\n50\r\n0\r\n0\r\n" + (session.ansi ? "1" : "0") + "\r\n1\r\n3540.00\r\n" +
         gfiles.string() + "/\r\n" + data.string() + "\r\nSYSOP.LOG\r\n";
}

struct Site {
  explicit Site(const Session& session)
      : data(root / "data"), gfiles(root / "gfiles"), chain(root / "CHAIN.TXT") {
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(gfiles);
    WriteDataSet(data);
    test_support::WriteFile(chain, ChainFile(session, gfiles, data));
  }
  // Members are initialised in the order declared here, and the three paths below are built from
  // root, so root must stay first.
  test_support::TempDir root;
  std::filesystem::path data;
  std::filesystem::path gfiles;
  std::filesystem::path chain;
};

// ---------------------------------------------------------------------------
// Scripts.

class Script {
 public:
  // Makes one step of each character, so the door gets a single key per wait and the screen can be
  // noted between keys.
  Script& Keys(std::string_view keys, Kind kind = Kind::kCallerKey) {
    for (const char key : keys) Add(kind, key, 0);
    return *this;
  }
  Script& Local(std::string_view keys) { return Keys(keys, Kind::kLocalKey); }
  // The seconds are added to the test clock when the step is reached; they are not a time of day.
  Script& Clock(double seconds) {
    Add(Kind::kClock, 0, seconds);
    return *this;
  }
  Script& HangUp() {
    Add(Kind::kHangUp, 0, 0);
    return *this;
  }
  std::vector<Step> steps;

 private:
  // Not inlined: GCC 12 then sees a vector's growth as an overflow.
  [[gnu::noinline]] void Add(Kind kind, char key, double seconds) {
    Step& step = steps.emplace_back();
    step.kind = kind;
    step.key = key;
    step.seconds = seconds;
  }
};

// Keys for pauses; the menu ignores the ones left over.
constexpr std::string_view kPauses = "zzzzzzzzzz";

// The registry's 20 lines, with every editing key of the line input.
std::string RegistryKeys() {
  std::string keys;
  // Two backspaces take off "lo", so "Hello" becomes "Help!".
  keys += "Hello\b\bp!\r";  // BS
  keys +=
      "abc\x15"
      "def\x0e";                          // Ctrl-U, Ctrl-N ends the line
  keys += "xyz\x18\r";                    // Ctrl-X leaves it empty
  keys += std::string(60, 'w') + "\b\r";  // beyond the 56 characters
  keys +=
      "\x01"
      "after Ctrl-A\r";
  keys +=
      "\x7f\x80\t\x1b"
      "ok\r";        // keys that are neither kept nor shown
  keys += "\b\b\r";  // BS on an empty line
  keys += "Mixed Case ~!@#$%^&*()\r";
  for (int i = 9; i <= 20; ++i) keys += "Line " + std::to_string(i) + "\r";
  return keys;
}

// The whole questionnaire, with keys that no question takes in between.
std::string QuestionnaireKeys() {
  // Neither c nor 1 is a choice of question 1; d is the key that answers it.
  std::string keys = "c1d";  // question 1 offers A, B and D
  for (int i = 1; i < 60; ++i) {
    // These are the questions with A and B alone. For odd indexes an e, which is not offered,
    // comes before the b; index 3 sends "eb" and index 10 sends "A".
    if (i % 7 == 3) {
      keys += i % 2 ? "eb" : "A";
    } else {
      // Walks through the five letters, in lower case for odd indexes and upper case for even
      // ones: 1 gives b, 2 gives C, 4 gives E.
      keys += static_cast<char>((i % 2 ? 'a' : 'A') + i % 5);
    }
  }
  // Every fifth question first gets an x, which is no answer, and then y.
  for (int i = 0; i < 20; ++i) keys += i % 5 == 0 ? "xy" : (i % 2 ? "N" : "y");
  // Every sixth rating is preceded by 0 and 6, just outside the range of 1 to 5, before the 3 that
  // counts. The others give 1 + i % 5, so index 4 sends 5 and index 5 sends 1.
  for (int i = 0; i < 20; ++i)
    keys += i % 6 == 0 ? std::string("06") + "3" : std::string(1, static_cast<char>('1' + i % 5));
  return keys;
}

}  // namespace

// A session's name becomes part of its transcripts' file names, so names must be unique, and a new
// or changed session needs its transcripts written again before the test can pass.
std::vector<Session> Sessions() {
  std::vector<Session> sessions;
  {
    // A first call: every command, the questionnaire and the registry.
    Script s;
    s.Keys("z").Keys("f").Keys(kPauses).Keys("v").Keys(kPauses);
    s.Keys("h").Keys(kPauses).Keys("i").Keys(kPauses).Keys("U").Keys(kPauses);
    s.Keys("p").Keys(RegistryKeys());
    s.Keys("a").Keys(QuestionnaireKeys()).Keys(kPauses);
    s.Keys("F").Keys(kPauses).Keys(kPauses);
    s.Keys("v").Keys("alice\r").Keys(kPauses).Keys(kPauses);
    s.Keys("v").Keys("Nobody\r").Keys(kPauses);
    s.Keys("v").Keys("dave\r").Keys(kPauses);
    s.Keys("v").Keys("new caller\r").Keys(kPauses).Keys(kPauses);
    s.Keys("q");
    sessions.push_back({.name = "tour", .steps = s.steps});
  }
  {
    // A known caller without ANSI, who hangs up in the middle of the registry.
    Script s;
    s.Keys("u").Keys(kPauses).Keys("f").Keys(kPauses).Keys("v").Keys("bob\r").Keys(kPauses);
    // The third line has no line end, so the carrier drops while it is still being typed. In the
    // console run the input stops at the same key.
    s.Keys(kPauses).Keys("p").Keys("One\rTwo\rThr").HangUp();
    sessions.push_back(
        {.name = "plain-hangup", .known_caller = true, .ansi = false, .steps = s.steps});
  }
  {
    // The sysop's own call at the PC: no carrier, keys from the local keyboard.
    Script s;
    s.Local("h").Local(kPauses).Local("i").Local(kPauses).Local("pMine\r").Local("q");
    // RunConsole passes on caller keys alone, so this session of local keys would give it an empty
    // input.
    sessions.push_back({.name = "local",
                        .known_caller = true,
                        .carrier = false,
                        .console_too = false,
                        .steps = s.steps});
  }
  {
    // The menu's inactivity limit: a key after 299 seconds is taken, then
    // 301 seconds without one end the call.
    Script s;
    // Together the two gaps make 600 seconds; it is the keys between them that start the limit
    // afresh. Clock steps have no effect in RunConsole, hence no console run here.
    s.Clock(299).Keys("i").Keys("z").Clock(301);
    sessions.push_back(
        {.name = "idle-menu", .known_caller = true, .console_too = false, .steps = s.steps});
  }
  {
    // The line input's own limit of 300 seconds, restarted by Ctrl-A.
    Script s;
    // The first line takes 200 + 200 seconds, with Ctrl-A halfway. The second takes 250 + 60 = 310
    // seconds without one, so the limit is passed before the z is typed.
    s.Keys("p").Keys("ab").Clock(200).Keys("c\x01").Clock(200).Keys("d\r");
    s.Keys("x").Clock(250).Keys("y").Clock(60).Keys("z");
    sessions.push_back(
        {.name = "idle-line", .known_caller = true, .console_too = false, .steps = s.steps});
  }
  return sessions;
}

std::filesystem::path TranscriptDir() {
  return test_support::SourceDir() / "tests" / "golden" / "transcripts";
}

// ---------------------------------------------------------------------------
// The serial edition, in-process: the UART model on COM1 with a scripted
// line, the headless local screen, the test clock. Each time the door waits
// for a key, the local screen is noted (the rows that changed) and the next
// step of the script happens.

namespace {

// What the callbacks of a serial run share, since they take no argument for it. The rows are
// counted from 1, so element 0 is unused. Empty rows and a version of all ones make the first
// NoteScreen record the whole screen.
struct SerialRun {
  const std::vector<Step>* steps = nullptr;
  std::size_t next = 0;
  int waits = 0;
  std::string caller;
  std::string screen;
  std::array<std::string, pc::TextScreen::kRows + 1> rows;
  std::uint64_t version = ~std::uint64_t{0};
};
// Points to a local of RunSerial and is null outside a run, so there can be one serial run at a
// time and the callbacks must not fire after it.
SerialRun* run = nullptr;

std::string Escaped(std::string_view bytes) {
  std::string text;
  for (const char ch : bytes) {
    // Without the cast a byte from 0x80 up could be negative, and would print as more than two hex
    // digits. The backslash is escaped as well, so that an escape in the transcript cannot be
    // mistaken for plain text.
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 32 || byte >= 127 || byte == '\\') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      text += hex;
    } else {
      text += ch;
    }
  }
  return text;
}

// A row as its characters and its attributes in runs ("1F*12 07*68").
std::string RowImage(int row) {
  const pc::TextScreen& screen = pc::Screen();
  std::string text;
  std::string attrs;
  int run_length = 0;
  std::uint8_t attr = 0;
  for (int column = 1; column <= pc::TextScreen::kColumns; ++column) {
    const pc::TextScreen::Cell cell = screen.At(column, row);
    text += static_cast<char>(cell.ch);
    // A change of attribute closes the run before it; the length test keeps the first cell from
    // writing an empty run. The last run has no change after it and is written below the loop.
    if (run_length > 0 && cell.attr != attr) {
      char part[16];
      std::snprintf(part, sizeof part, " %02X*%d", attr, run_length);
      attrs += part;
      run_length = 0;
    }
    attr = cell.attr;
    ++run_length;
  }
  char part[16];
  std::snprintf(part, sizeof part, " %02X*%d", attr, run_length);
  attrs += part;
  return Escaped(text) + "\n      " + attrs;
}

void NoteScreen(std::string_view heading) {
  const pc::TextScreen& screen = pc::Screen();
  // An unchanged version leaves no entry at all, though the wait was counted, so the wait numbers
  // in a transcript can have gaps.
  if (screen.Version() == run->version) return;
  run->version = screen.Version();
  char line[64];
  std::snprintf(line, sizeof line, "@ %.*s %d, cursor %d,%d\n", static_cast<int>(heading.size()),
                heading.data(), run->waits, screen.CursorColumn(), screen.CursorRow());
  run->screen += line;
  for (int row = 1; row <= pc::TextScreen::kRows; ++row) {
    std::string image = RowImage(row);
    if (image == run->rows[static_cast<std::size_t>(row)]) continue;
    std::snprintf(line, sizeof line, "%02d ", row);
    run->screen += line + image + "\n";
    run->rows[static_cast<std::size_t>(row)] = std::move(image);
  }
}

void TakeCallerBytes() {
  run->caller += pc::ScriptedLine(1).TakeTransmitted();
}

// What the UART still has to send goes out before the port closes.
void DrainLine() {
  // Uses the real clock, because the test clock moves only when told to. Any bytes restart the 150
  // ms of silence: if the last ones come at 40 ms, the loop ends at about 190 ms. Five seconds is
  // the upper bound.
  auto quiet_since = std::chrono::steady_clock::now();
  const auto give_up = quiet_since + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < give_up &&
         std::chrono::steady_clock::now() - quiet_since < std::chrono::milliseconds(150)) {
    const std::string sent = pc::ScriptedLine(1).TakeTransmitted();
    if (!sent.empty()) {
      run->caller += sent;
      quiet_since = std::chrono::steady_clock::now();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

dos::ExitProcedure next_exit_procedure = nullptr;
void GoldenExitProcedure() {
  // Puts back the procedure that was installed before this one, so that the exit chain goes on
  // with it.
  dos::SetExitProc(next_exit_procedure);
  DrainLine();
  NoteScreen("end");
}

void CallerTypes(char key) {
  pc::ScriptedLine(1).Receive(std::string(1, key));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Returning before the key has reached the receive buffer would let the door find nothing, wait
  // again and take the next step too early, and the transcript would depend on timing. After five
  // real seconds the wait is given up without an error.
  while (serial::ComRxEmpty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// The door is waiting for a key and none has come.
void DoorWaits() {
  // Screen and bytes are collected before the step acts, so they show the door's response to the
  // earlier steps. One step is taken per call.
  ++run->waits;
  NoteScreen("wait");
  TakeCallerBytes();
  if (run->next == run->steps->size()) {
    // The script is over: the door's own limit ends the call.
    dos::AdvanceClockForTesting(1000);
    return;
  }
  const Step& step = (*run->steps)[run->next++];
  switch (step.kind) {
    case Kind::kCallerKey:
      CallerTypes(step.key);
      break;
    case Kind::kLocalKey:
      pc::PushKeys(std::string(1, step.key));
      break;
    case Kind::kClock:
      dos::AdvanceClockForTesting(step.seconds);
      break;
    case Kind::kHangUp:
      pc::ScriptedLine(1).SetCarrier(false);
      break;
  }
}

struct Ended {
  int code;
};
// Throws instead of returning, so that the end of the program unwinds to the catch in RunSerial
// and the process lives on for the next session.
[[noreturn]] void ThrowEnd(int exit_code, const std::string& /*report*/) {
  throw Ended{exit_code};
}

void SerialProgram() {
  // This comes first so that anything it installs is already in the saved procedure.
  // GoldenExitProcedure then runs ahead of it, while the line can still be drained.
  serial::ComInstallExitHandler();
  next_exit_procedure = dos::GetExitProc();
  dos::SetExitProc(&GoldenExitProcedure);
  terminal_test::WatchedScreen screen(&DoorWaits);
  serial_edition::SerialProgram program(screen);
  door::Start(program);
}

}  // namespace

std::vector<Transcript> RunSerial(const Session& session) {
  Site site(session);
  SerialRun serial_run;
  serial_run.steps = &session.steps;
  // Must be set before the program starts, since DoorWaits and the exit procedure use it
  // unchecked.
  run = &serial_run;

  // Starting at the same time of day keeps the transcripts independent of when the test runs.
  dos::SetClockForTesting(kNoon);
  pc::ResetConsoleForTesting();
  pc::MachineStartForTesting({.scripted_ports = {1}});
  pc::ScriptedLine(1).SetCarrier(session.carrier);

  std::vector<std::string> words = {"morvanti", site.chain.string(), "1", site.data.string()};
  std::vector<char*> argv;
  argv.reserve(words.size() + 1);
  // The pointers lead into the strings of words, which must not change or grow from here on. The
  // closing null is not part of the count passed on.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  dos::SetEndHookForTesting(&ThrowEnd);
  // Stays -1 if RunProgram returns without the end hook being called, which then shows in the
  // screen transcript.
  int exit_code = -1;
  try {
    dos::RunProgram(static_cast<int>(words.size()), argv.data(), &SerialProgram);
  } catch (const Ended& end) {
    exit_code = end.code;
  }
  // The hook, the machine and the clock are global, so they are put back before the next run, and
  // run is cleared before serial_run goes out of scope.
  dos::SetEndHookForTesting(nullptr);
  pc::MachineStop();
  dos::UseRealClock();
  run = nullptr;

  serial_run.screen += "@ exit code " + std::to_string(exit_code) + "\n";
  return {
      {session.name + ".serial.caller", serial_run.caller},
      {session.name + ".serial.screen", serial_run.screen},
      {session.name + ".serial.users",
       test_support::ReadFile(site.data / datafiles::kUserFileName)},
  };
}

// ---------------------------------------------------------------------------
// The console edition: the real program, every key typed ahead, then the end
// of its input.

std::vector<Transcript> RunConsole(const Session& session) {
  Site site(session);
  std::string keys;
  for (const Step& step : session.steps) {
    // A hang-up becomes the end of the input. Clock and local-key steps are passed over, as a pipe
    // has no way to carry them.
    if (step.kind == Kind::kHangUp) break;
    if (step.kind == Kind::kCallerKey) keys += step.key;
  }
  test_support::ProgramOptions options;
  options.args = {site.chain.string(), site.data.string()};
  options.working_dir = site.root.path();
  const test_support::RunResult result =
      test_support::RunWithPipes(test_support::Program("morvanti-nc"), options, keys, 30000);
  // The line break before the exit code keeps it on a line of its own even if the output ends in
  // mid-line. The user file is read while site, and with it the directory, still exists.
  return {
      {session.name + ".console.out",
       result.out + "\n@ exit code " + std::to_string(result.exit_code) + "\n"},
      {session.name + ".console.users",
       test_support::ReadFile(site.data / datafiles::kUserFileName)},
  };
}

}  // namespace golden
