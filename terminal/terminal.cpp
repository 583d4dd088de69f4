// The serial edition's terminal layer. Every byte of output goes twice: to
// the local window (rows 1 to 24 of the PC's screen) and, unless the call is
// local, to the caller through the serial driver. Keys come from whichever
// side types first, the caller's byte winning a tie.
#include "terminal/terminal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "door/door.h"
#include "platform/dos/dos.h"
#include "platform/pc_console/pc_console.h"
#include "serial/serial.h"

namespace terminal_ops {
namespace {

// The one caller's call. All clear at program start.
struct CallState {
  door::CallInfo call_info;
  bool call_ended = false;
  bool local_mode = false;
  bool ansi_enabled = false;
};
CallState state;
IdleHook idle_hook_for_testing = nullptr;

constexpr char kCtrlA = 1;
constexpr char kColorCode = 3;  // Ctrl-C
constexpr char kBackspace = 8;
constexpr char kLineFeed = 10;
constexpr char kFormFeed = 12;
constexpr char kReturn = 13;
constexpr char kCtrlN = 14;
constexpr char kCtrlU = 21;
constexpr char kCtrlX = 24;
constexpr char kEscape = 27;

constexpr std::size_t kTextCapacity = 160;
constexpr double kInactivityLimit = 300;  // seconds
constexpr double kSecondsPerDay = 24 * 60 * 60;
constexpr std::size_t kStatusNameLength = 25;
constexpr std::size_t kLogNameCapacity = 160;  // line 19 of CHAIN.TXT
constexpr int kWindowBottom = 24;
constexpr std::string_view kPausePrompt = "[PAUSE]";

// The ANSI colour digit of each PC colour, by the low three bits of its
// index; bright colours (8-15) share their dark twin's code because no
// intensity attribute is ever sent (14 yellow is brown's "3", 15 white "7").
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

double SecondsSince(double start) {
  double elapsed = SecondsSinceMidnight() - start;
  if (elapsed < 0) elapsed += kSecondsPerDay;  // the wait spans midnight
  return elapsed;
}

// Both screens, without colour-code handling: the echo of typed keys.
void Echo(char ch) {
  pc::Write(ch);
  SendByte(ch);
}

void EchoErase() {
  Echo(kBackspace);
  Echo(' ');
  Echo(kBackspace);
}

char UpperCase(char ch) {
  return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

void EditLine(std::string& text, int max_length, bool upper_case) {
  CheckCarrier();
  if (state.call_ended) return;

  const std::size_t capacity = static_cast<std::size_t>(std::max(max_length, 0));
  double line_start = SecondsSinceMidnight();
  std::string line;
  char key = 0;
  do {
    key = GetKey();
    if (key == kCtrlA) line_start = SecondsSinceMidnight();
    if (upper_case) key = UpperCase(key);

    if (key >= ' ' && key <= '~') {
      if (line.size() < capacity) {
        line.push_back(key);
        Echo(key);
      }
    } else if (key == kBackspace) {
      if (!line.empty()) {
        EchoErase();
        line.pop_back();
      }
    } else if (key == kCtrlU || key == kCtrlX) {
      while (!line.empty()) {
        EchoErase();
        line.pop_back();
      }
    }
    // Keys run on arriving; a line that takes longer than the limit in all
    // ends the call, however busy the typist.
    if (SecondsSince(line_start) > kInactivityLimit) state.call_ended = true;
  } while (key != kReturn && key != kCtrlN && !state.call_ended);

  text = line;
  NewLine();
}

}  // namespace

// ---------------------------------------------------------------------------
// Output.

void SendByte(char byte) {
  if (!state.local_mode) serial::ComSend(static_cast<std::uint8_t>(byte));
}

void SetColor(int foreground, int background) {
  pc::TextBackground(background);
  pc::TextColor(foreground & 0x0F);
  if (!state.ansi_enabled) return;
  const std::array<char, 8> sequence = {kEscape,
                                        '[',
                                        '3',
                                        kAnsiDigit[static_cast<unsigned>(foreground) & 7],
                                        ';',
                                        '4',
                                        kAnsiDigit[static_cast<unsigned>(background) & 7],
                                        'm'};
  for (char ch : sequence) SendByte(ch);
}

void Print(std::string_view text) {
  CheckCarrier();
  if (state.call_ended) return;
  text = text.substr(0, kTextCapacity);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == kColorCode) {
      // The code and the character after it are never shown; a digit 1 to 5
      // picks a colour on black, anything else (or nothing) means white.
      const bool has_next = i + 1 < text.size();
      const char code = has_next ? text[i + 1] : '\0';
      if (code >= '1' && code <= '5') {
        SetColor(code - '0', pc::kBlack);
      } else {
        SetColor(pc::kWhite, pc::kBlack);
      }
      if (has_next) ++i;
      continue;
    }
    if (ch == kLineFeed) SetColor(pc::kWhite, pc::kBlack);
    pc::Write(ch);
    SendByte(ch);
  }
}

void PrintLine(std::string_view text) {
  Print(text.substr(0, kTextCapacity));
  NewLine();
}

void NewLine() {
  Print("\r\n");
}

void Pause() {
  SetColor(pc::kMagenta, pc::kBlack);
  Print(kPausePrompt);
  SetColor(pc::kWhite, pc::kBlack);
  GetKey();
  std::string erase;
  for (std::size_t i = 0; i < kPausePrompt.size(); ++i) erase += "\b \b";
  Print(erase);
}

void ClearScreen() {
  pc::ClrScr();
  SendByte(kFormFeed);
}

void WriteLocalLine(std::string_view text) {
  pc::WriteLine(text);
}

// ---------------------------------------------------------------------------
// Input.

char GetKey() {
  const double start = SecondsSinceMidnight();
  char key = 0;
  for (;;) {
    CheckCarrier();
    // A received NUL is consumed and counts as no key.
    if (!RemoteInputEmpty()) key = static_cast<char>(serial::ComReceive());
    if (key == 0 && pc::KeyPressed()) key = pc::ReadKey();
    if (!state.call_ended && SecondsSince(start) > kInactivityLimit) state.call_ended = true;
    if (key != 0 || state.call_ended) return key;
    // Nothing to do until an interrupt or a key: give the processor back.
    if (idle_hook_for_testing != nullptr) {
      idle_hook_for_testing();
    } else {
      dos::ReleaseTimeSlice();
    }
  }
}

void InputLine(std::string& text, int max_length) {
  EditLine(text, max_length, false);
}

void InputLineUpper(std::string& text, int max_length) {
  EditLine(text, max_length, true);
}

double SecondsSinceMidnight() {
  const dos::TimeOfDay now = dos::GetTime();
  return now.hours * 3600.0 + now.minutes * 60.0 + now.seconds + now.hundredths / 100.0;
}

std::int16_t ParseNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Saturate rather than wrap: "65537" must not quietly name port 1.
  constexpr std::int32_t kLimit = std::numeric_limits<std::int16_t>::max() + 1;
  std::int32_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min(value * 10 + (text[i] - '0'), kLimit);
  }
  if (negative) value = -value;
  return static_cast<std::int16_t>(std::clamp<std::int32_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// ---------------------------------------------------------------------------
// The chain file and the call.

void ReadChainFile() {
  dos::TextFile chain_file;
  if (chain_file.TryOpenRead(dos::ParamStr(1)) != dos::kOk) {
    // The port is not open yet: only the sysop can be told.
    WriteLocalLine("ERROR: chain file not found.");
    dos::Halt(0);
  }
  state.call_info = door::ReadCallInfo(chain_file, kLogNameCapacity);
  chain_file.Close();
  state.ansi_enabled = state.call_info.Ansi;
  ShowStatusLine(state.call_info.Alias);
  state.call_ended = false;
}

void TerminalOpen() {
  state.call_ended = false;
  // A negative number becomes a large unsigned one, which the driver rejects.
  const auto port = static_cast<std::uint16_t>(ParseNumber(dos::ParamStr(2)));
  std::uint16_t result = serial::ComOk;
  serial::ComOpen(port, result);
  // A port that did not open has no carrier either, so it is a local call.
  state.local_mode = !serial::ComCarrier();
  CheckCarrier();
  if (result == serial::ComBadPort || result == serial::ComNoUart) state.call_ended = true;
}

void CheckCarrier() {
  if (!state.local_mode && !serial::ComCarrier()) state.call_ended = true;
  // The BBS hung up or stopped the node: as good as a lost carrier.
  if (dos::IsHangUpSignal(dos::StopSignal())) state.call_ended = true;
}

bool RemoteInputEmpty() {
  return state.local_mode || serial::ComRxEmpty();
}

bool CallEnded() {
  return state.call_ended;
}
bool LocalMode() {
  return state.local_mode;
}
bool AnsiEnabled() {
  return state.ansi_enabled;
}
const door::CallInfo& GetCallInfo() {
  return state.call_info;
}

void ShowStatusLine(std::string_view name) {
  pc::TextScreen& screen = pc::Screen();
  const int column = screen.CursorColumn();
  const int row = std::min(screen.CursorRow(), kWindowBottom);

  pc::Window(1, 1, pc::TextScreen::kColumns, pc::TextScreen::kRows);
  pc::GotoXY(1, pc::TextScreen::kRows);
  pc::TextBackground(pc::kMagenta);
  pc::TextColor(pc::kYellow);
  pc::Write("User: ");
  pc::Write(name.empty() ? std::string_view("???") : name.substr(0, kStatusNameLength));
  pc::TextColor(pc::kLightGray);
  pc::TextBackground(pc::kBlack);

  // From now on everything scrolls and clears above the status line.
  pc::Window(1, 1, pc::TextScreen::kColumns, kWindowBottom);
  pc::GotoXY(column, row);
}

void ResetTerminalForTesting() {
  state = CallState{};
}

void SetIdleHookForTesting(IdleHook hook) {
  idle_hook_for_testing = hook;
}

}  // namespace terminal_ops
