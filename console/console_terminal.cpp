// The door's terminal operations over standard input and output.
//
// Everything goes to the caller as plain bytes with ANSI colour sequences;
// the BBS carries them. There is no local screen, no carrier and no idle
// limit outside line input: the line's own end (dos::StandardLineClosed) is
// what tells the door that the caller has gone.
#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "door/door.h"
#include "platform/dos/dos.h"

namespace {

constexpr std::size_t kTextCapacity = 160;
constexpr std::size_t kLogNameCapacity = 255;
constexpr std::size_t kSysopLogBufferSize = 1024;
constexpr double kLineInputLimitSeconds = 300;
constexpr double kSecondsPerDay = 24 * 60 * 60;

constexpr char kCtrlA = 1;
constexpr char kCtrlN = 14;
constexpr char kCtrlU = 21;
constexpr char kCtrlX = 24;
constexpr char kBackspace = 8;
constexpr char kReturn = 13;
constexpr std::string_view kRubOut = "\b \b";

struct ConsoleCall {
  door::CallInfo info;
  bool line_input_expired = false;  // a line input outlasted its limit
  // The BBS's sysop log, held open for appending for the whole run.
  dos::TextFile sysop_log;
};

ConsoleCall call;

// PC colour index to ANSI colour digit: the low three bits name the colour,
// as the PC's own attribute does (14 is yellow, 15 white).
char AnsiColorDigit(int pc_color) {
  static constexpr std::array<char, 8> kAnsi = {'0', '4', '2', '6', '1', '5', '3', '7'};
  return kAnsi[static_cast<unsigned>(pc_color) & 7U];
}

double SecondsSinceMidnight() {
  const dos::TimeOfDay now = dos::GetTime();
  return now.hours * 3600.0 + now.minutes * 60.0 + now.seconds + now.hundredths / 100.0;
}

// Elapsed time since `start`, also across midnight.
double SecondsSince(double start) {
  double elapsed = SecondsSinceMidnight() - start;
  if (elapsed < 0) elapsed += kSecondsPerDay;
  return elapsed;
}

char UpperCase(char key) {
  return (key >= 'a' && key <= 'z') ? static_cast<char>(key - 32) : key;
}

void EditLine(std::string& text, int max_length, bool upper_case) {
  if (terminal_ops::CallEnded()) return;
  double start = SecondsSinceMidnight();
  std::string typed;
  const std::size_t capacity = max_length > 0 ? static_cast<std::size_t>(max_length) : 0;
  char key = 0;
  do {
    key = terminal_ops::GetKey();
    if (key == kCtrlA) start = SecondsSinceMidnight();
    if (upper_case) key = UpperCase(key);
    if (key >= 32 && key <= 126) {
      if (typed.size() < capacity) {
        typed += key;
        terminal_ops::Print(std::string_view(&key, 1));
      }
    } else if (key == kBackspace) {
      if (!typed.empty()) {
        terminal_ops::Print(kRubOut);
        typed.pop_back();
      }
    } else if (key == kCtrlU || key == kCtrlX) {
      while (!typed.empty()) {
        typed.pop_back();
        terminal_ops::Print(kRubOut);
      }
    }
    if (SecondsSince(start) > kLineInputLimitSeconds) call.line_input_expired = true;
  } while (key != kReturn && key != kCtrlN && !terminal_ops::CallEnded());
  text = typed;
  terminal_ops::NewLine();
}

// The sysop log is only held open, never written: the BBS expects a door to
// have it, and the append's Ctrl-Z rule is the one trace of that.
void OpenSysopLog(const std::string& path) {
  // An empty name is standard output on DOS, which a log that is never
  // written leaves untouched; there is nothing to open.
  if (path.empty()) return;
  int result = call.sysop_log.TryAppend(path, kSysopLogBufferSize);
  if (result == dos::kFileNotFound) {
    result = call.sysop_log.TryCreate(path);
  }
  if (result != dos::kOk) dos::RunError(result);
}

}  // namespace

namespace console {

void ResetCallForTesting() {
  call.info = {};
  call.line_input_expired = false;
}

}  // namespace console

namespace terminal_ops {

void SetColor(int foreground, int background) {
  const std::array<char, 8> sequence = {
      '\x1b', '[', '3', AnsiColorDigit(foreground), ';', '4', AnsiColorDigit(background), 'm'};
  Print(std::string_view(sequence.data(), sequence.size()));
}

void Print(std::string_view text) {
  if (CallEnded()) return;
  text = text.substr(0, kTextCapacity);
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    dos::WriteStandardOutput(text.substr(line_start, i - line_start));
    SetColor(15, 0);
    line_start = i;  // the LF itself goes out with the next piece
  }
  dos::WriteStandardOutput(text.substr(line_start));
}

void PrintLine(std::string_view text) {
  Print(text);
  NewLine();
}

void NewLine() {
  Print("\r\n");
}

void Pause() {
  static constexpr std::string_view kPrompt = "(Pause)";
  SetColor(5, 0);
  Print(kPrompt);
  SetColor(15, 0);
  // A caller's NUL is no key; a closed line gives no key at all.
  while (GetKey() == 0 && !dos::StandardLineClosed()) {
  }
  for (std::size_t i = 0; i < kPrompt.size(); ++i) Print(kRubOut);
}

void ClearScreen() {
  Print("\x1b[2J\x1b[0;1;37;40m");
}

char GetKey() {
  char key = 0;
  if (!dos::ReadStandardInput(key)) return 0;
  return key;
}

void InputLine(std::string& text, int max_length) {
  EditLine(text, max_length, false);
}
void InputLineUpper(std::string& text, int max_length) {
  EditLine(text, max_length, true);
}

void ReadChainFile() {
  dos::TextFile chain_file;
  if (chain_file.TryOpenRead(dos::ParamStr(1)) != dos::kOk) {
    WriteLocalLine("Parameter file not found.");
    dos::Halt(0);
  }
  call.info = door::ReadCallInfo(chain_file, kLogNameCapacity);
  chain_file.Close();
  OpenSysopLog(call.info.LogPath);
  call.line_input_expired = false;
}

void TerminalOpen() {}

const door::CallInfo& GetCallInfo() {
  return call.info;
}

bool CallEnded() {
  return call.line_input_expired || dos::StandardLineClosed();
}

// There is no local screen: the start-up messages go to the caller.
void WriteLocalLine(std::string_view text) {
  dos::WriteStandardOutput(text);
  dos::WriteStandardOutput("\r\n");
}

}  // namespace terminal_ops
