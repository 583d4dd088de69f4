// The door's terminal, for both editions. Every piece of output goes to the
// local screen when there is one and, unless the call is local, to the
// caller's line; keys come from whichever side types first, the caller's
// byte winning a tie.
#include "door/terminal.h"

#include <algorithm>
#include <array>
#include <limits>
#include <string>
#include <string_view>

#include "platform/dos/dos.h"
#include "text/text.h"

namespace door {
namespace {

constexpr char kCtrlA = 1;
constexpr char kColorCode = 3;  // Ctrl-C
constexpr char kBackspace = 8;
constexpr char kLineFeed = 10;
constexpr char kReturn = 13;
constexpr char kCtrlN = 14;
constexpr char kCtrlU = 21;
constexpr char kCtrlX = 24;
constexpr char kEscape = 27;
constexpr char kDelete = 127;
constexpr std::string_view kRubOut = "\b \b";
// More than a prompt and a line input's echo: a line this long is not drawn
// again below a notice.
constexpr std::size_t kCurrentLineLimit = 2048;

constexpr std::size_t kTextCapacity = 160;
constexpr double kLineInputLimitSeconds = 300;
constexpr double kSecondsPerDay = 24 * 60 * 60;
// A terminal sends an escape sequence in one piece, but a slow serial line
// spaces its bytes a character's time apart (33 ms at 300 bps): this long a
// gap still joins two bytes into one sequence.
constexpr int kSequenceGapMs = 40;
// An ESC [ sequence longer than this is no key a terminal sends: the bytes
// after it are keys again.
constexpr int kSequenceLimit = 16;

// The ANSI colour digit of each PC colour, by the low three bits of its
// index; bright colours (8-15) share their dark twin's code because no
// intensity attribute is ever sent (14 yellow is brown's "3", 15 white "7").
constexpr std::array<char, 8> kAnsiDigit = {'0', '4', '2', '6', '1', '5', '3', '7'};

// Until `limit` seconds after `start`, rounded up to the next hundredth, as
// far as the clock can tell.
int MillisecondsLeft(double start, double limit) {
  return static_cast<int>(std::max(0.0, limit - SecondsSince(start)) * 1000) + 10;
}

constexpr std::array<std::string_view, 8> kSerialUsage = {
    "ERROR:  Missing parameter(s)",
    "",
    "Usage:  morvanti %1 2 c:\\wwiv\\morvi",
    "",
    "where:",
    "  %1 is the full pathname to CHAIN.TXT",
    "  2 is the com port 1 or 2.",
    "  c:\\wwiv\\morvi is the path to the Morvanti files (optional)",
};
constexpr std::array<std::string_view, 7> kConsoleUsage = {
    "ERROR:  Missing parameter(s)",
    "",
    "Usage:  morvanti %1 c:\\wwiv\\morvi",
    "",
    "where:",
    "  %1 is the full pathname to CHAIN.TXT",
    "  c:\\wwiv\\morvi is the path to the Morvanti files (optional)",
};
// A local call runs on either edition's own screen; a DOOR32.SYS's serial
// port needs the serial edition, its telnet socket the console edition.
constexpr std::array<CommType, 2> kSerialLines = {CommType::kLocal, CommType::kSerial};
constexpr std::array<CommType, 2> kConsoleLines = {CommType::kLocal, CommType::kTelnet};

}  // namespace

const Edition kSerialEdition{
    .version = "Morvanti v1.07",
    .end_delay_ms = 50,
    .pause_prompt = "[PAUSE]",
    .clear_screen = "\f",
    .colour_codes = true,
    .ansi_from_drop_file = true,
    .controls_as_text = false,
    .key_wait_limit_seconds = 300,
    .waits_after_call_end = false,
    .leading_parameters = 2,
    .usage = kSerialUsage,
    .log_name_capacity = 160,
    .holds_sysop_log = false,
    .chain_file_missing = "ERROR: chain file not found.",
    .lines = kSerialLines,
    .foreign_line_refused =
        "ERROR: the drop file gives a telnet socket: use morvanti-nc, not morvanti.",
};

const Edition kConsoleEdition{
    .version = "Morvanti v1.07nc",
    .end_delay_ms = 0,
    .pause_prompt = "(Pause)",
    // ESC [2J homes the cursor on an ANSI-BBS terminal but not on xterm,
    // PuTTY or the Linux console: ESC [H does it there.
    .clear_screen = "\x1b[2J\x1b[H\x1b[0;1;37;40m",
    .colour_codes = false,
    .ansi_from_drop_file = false,
    .controls_as_text = true,
    .key_wait_limit_seconds = 0,
    .waits_after_call_end = true,
    .leading_parameters = 1,
    .usage = kConsoleUsage,
    .log_name_capacity = 255,
    .holds_sysop_log = true,
    .chain_file_missing = "Parameter file not found.",
    .lines = kConsoleLines,
    .foreign_line_refused =
        "ERROR: the drop file gives a serial port: use morvanti, not morvanti-nc.",
};

Terminal::Terminal(const Edition& edition, CallerLine& line, LocalScreen* local)
    : edition_(edition),
      line_(line),
      local_(local),
      caller_keys_{.waiting = [](Terminal& term) { return term.line_.ByteWaiting(); },
                   .read =
                       [](Terminal& term) {
                         char byte = 0;
                         (void)term.line_.Receive(byte);
                         return byte;
                       },
                   .scan_codes = false,
                   .held_back = std::nullopt,
                   .after_return = false},
      local_keys_{.waiting = [](Terminal& term) { return term.local_->KeyWaiting(); },
                  .read = [](Terminal& term) { return term.local_->ReadKey(); },
                  .scan_codes = true,
                  .held_back = std::nullopt,
                  .after_return = false} {}

// ---------------------------------------------------------------------------
// Output.

void Terminal::SendByte(char byte) {
  ShowGathered();
  if (!local_mode_) line_.Send(std::string_view(&byte, 1));
}

void Terminal::Show(std::string_view text) {
  if (gathering_depth_ > 0) {
    gathered_.append(text);
    return;
  }
  ShowNow(text);
}

// A listed line is five pieces (its colour, the text, the CR, the colour
// after the line end, the LF): sent one by one, each costs a pass through
// the line's filter and the remembered line. The bytes and their order are
// the same either way; nothing waits or reads between them.
void Terminal::EndGathering() {
  if (--gathering_depth_ == 0) ShowGathered();
}

void Terminal::ShowGathered() {
  if (gathered_.empty()) return;
  ShowNow(gathered_);
  gathered_.clear();
}

void Terminal::ShowNow(std::string_view text) {
  if (text.empty()) return;
  if (local_ != nullptr) local_->Write(text);
  if (!local_mode_) line_.Send(text);
  Remember(text);
}

void Terminal::Remember(std::string_view bytes) {
  // From the end, a byte at a time: every byte of output comes through
  // here, and the three line ends lie below the blank, as few bytes of text
  // do, so one comparison passes most of them.
  std::size_t start = bytes.size();
  for (; start > 0; --start) {
    const char ch = bytes[start - 1];
    if (static_cast<unsigned char>(ch) < ' ' && (ch == kReturn || ch == kLineFeed || ch == '\f')) {
      break;
    }
  }
  if (start > 0) {
    current_line_.clear();
    bytes.remove_prefix(start);
  }
  if (current_line_.size() + bytes.size() > kCurrentLineLimit) {
    current_line_.clear();
    return;
  }
  current_line_.append(bytes);
}

void Terminal::SetColor(int foreground, int background) {
  if (local_ != nullptr) {
    // The local screen takes its colour between the text before and after.
    ShowGathered();
    local_->SetColor(foreground, background);
  }
  if (edition_.ansi_from_drop_file && !ansi_enabled_) return;
  SendColor(foreground, background);
}

void Terminal::SendColor(int foreground, int background) {
  const std::array<char, 8> sequence = {kEscape,
                                        '[',
                                        '3',
                                        kAnsiDigit[static_cast<unsigned>(foreground) & 7],
                                        ';',
                                        '4',
                                        kAnsiDigit[static_cast<unsigned>(background) & 7],
                                        'm'};
  const std::string_view bytes(sequence.data(), sequence.size());
  if (edition_.controls_as_text) {
    // A piece of output like any other, with no colour code or line end to
    // look for.
    CheckBeforeOutput();
    if (!call_ended_) Show(bytes);
  } else if (!local_mode_) {
    ShowGathered();
    line_.Send(bytes);
    Remember(bytes);
  }
}

void Terminal::Print(std::string_view text) {
  BeginGathering();
  PrintPieces(text);
  EndGathering();
}

void Terminal::PrintPieces(std::string_view text) {
  CheckBeforeOutput();
  if (call_ended_) return;
  text = text.substr(0, kTextCapacity);
  // Plain runs go out whole; a colour change in between goes out in its place.
  const bool colour_codes = edition_.colour_codes;
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    // A line feed and a colour code both lie below the blank: most bytes are
    // passed with one comparison.
    if (static_cast<unsigned char>(ch) >= ' ') continue;
    if (ch == kColorCode && colour_codes) {
      Show(text.substr(run_start, i - run_start));
      // The code and the character after it are never shown; a digit 1 to 5
      // picks a colour on black, anything else (or nothing) means white.
      const bool has_next = i + 1 < text.size();
      const char code = has_next ? text[i + 1] : '\0';
      SetColor(code >= '1' && code <= '5' ? code - '0' : kWhite, kBlack);
      if (has_next) ++i;
      run_start = i + 1;
    } else if (ch == kLineFeed) {
      // Every line end turns the colour back to white on black.
      Show(text.substr(run_start, i - run_start));
      SetColor(kWhite, kBlack);
      run_start = i;
    }
  }
  Show(text.substr(std::min(run_start, text.size())));
}

void Terminal::PrintLine(std::string_view text) {
  BeginGathering();
  PrintPieces(text.substr(0, kTextCapacity));
  PrintPieces("\r\n");
  EndGathering();
}

void Terminal::NewLine() {
  Print("\r\n");
}

void Terminal::Pause() {
  // A pause that will not wait (the time is up, the line is gone) shows no
  // prompt; its colour changes still go out.
  CheckCarrier();
  const bool waits = !WaitingIsOver();
  SetColor(kMagenta, kBlack);
  if (waits) Print(edition_.pause_prompt);
  SetColor(kWhite, kBlack);
  // A caller's NUL is no key. A pause that will not wait still takes a key
  // already typed.
  while (GetKey() == 0 && !WaitingIsOver()) {
  }
  if (!waits) return;
  std::string erase;
  for (std::size_t i = 0; i < edition_.pause_prompt.size(); ++i) erase += kRubOut;
  Print(erase);
}

void Terminal::ClearScreen() {
  ShowGathered();
  if (edition_.controls_as_text) {
    Print(edition_.clear_screen);
  } else {
    if (local_ != nullptr) local_->Clear();
    if (!local_mode_) line_.Send(edition_.clear_screen);
  }
  current_line_.clear();
}

void Terminal::Flush() {
  ShowGathered();
  if (!local_mode_) line_.Flush();
}

void Terminal::WriteLocalLine(std::string_view text) {
  ShowGathered();
  if (local_ != nullptr) {
    local_->WriteLine(text);
  } else {
    line_.Send(text);
    line_.Send("\r\n");
  }
}

// ---------------------------------------------------------------------------
// Input.

bool Terminal::WaitingIsOver() {
  return (call_ended_ && !edition_.waits_after_call_end) || time_up_ ||
         (!local_mode_ && !line_.LineUp());
}

char Terminal::GetKey() {
  return WaitForKey(nullptr);
}

char Terminal::WaitForKey(const double* line_start) {
  // The caller sees everything before the door waits for an answer.
  ShowGathered();
  const double limit = edition_.key_wait_limit_seconds;
  if (local_ == nullptr && limit <= 0 && !time_limited_) {
    // Nothing else can bring a key and no clock runs: wait on the line.
    if (!caller_keys_.held_back) {
      char byte = 0;
      if (!line_.Receive(byte)) {
        call_ended_ = true;
        return 0;
      }
      caller_keys_.held_back = byte;
    }
    return KeyFrom(caller_keys_, TakeByte(caller_keys_));
  }
  const double start = SecondsSinceMidnight();
  char key = 0;
  for (;;) {
    CheckCarrier();
    WarnOfTimeLeft();
    // A received NUL is consumed and counts as no key.
    const bool received = !local_mode_ && ByteReady(caller_keys_);
    if (received) key = KeyFrom(caller_keys_, TakeByte(caller_keys_));
    const bool typed = key == 0 && local_ != nullptr && ByteReady(local_keys_);
    if (typed) key = KeyFrom(local_keys_, TakeByte(local_keys_));
    if (!call_ended_ && limit > 0 && SecondsSince(start) > limit) call_ended_ = true;
    const bool line_over =
        line_start != nullptr && SecondsSince(*line_start) > kLineInputLimitSeconds;
    if (line_over) call_ended_ = true;
    if (key != 0 || line_over || WaitingIsOver()) return key;
    // Nothing to do until a byte, a key, a change of the carrier, a signal
    // or the limit: each of them wakes the wait.
    // A key that was no key may have more behind it.
    if (received || typed) continue;
    if (limit > 0) {
      int sleep_ms = std::min(MillisecondsLeft(start, limit), MillisecondsToTimeEvent());
      if (line_start != nullptr) {
        sleep_ms = std::min(sleep_ms, MillisecondsLeft(*line_start, kLineInputLimitSeconds));
      }
      dos::SleepUntilWoken(sleep_ms);
    } else {
      dos::ReleaseTimeSlice();
    }
  }
}

bool Terminal::ByteReady(KeySide& side) {
  return side.held_back.has_value() || side.waiting(*this);
}

char Terminal::TakeByte(KeySide& side) {
  if (!side.held_back) return side.read(*this);
  const char byte = *side.held_back;
  side.held_back.reset();
  return byte;
}

bool Terminal::FollowingByte(KeySide& side, char& byte) {
  for (int waited_ms = 0;; ++waited_ms) {
    if (ByteReady(side)) {
      byte = TakeByte(side);
      return true;
    }
    const bool line_gone = &side == &caller_keys_ && (local_mode_ || !line_.LineUp());
    if (waited_ms >= kSequenceGapMs || line_gone) return false;
    dos::Delay(1);
  }
}

char Terminal::KeyFrom(KeySide& side, char first) {
  const bool after_return = side.after_return;
  side.after_return = first == kReturn;
  // Telnet clients and TCP listeners send Enter as CR LF or CR NUL.
  if (after_return && (first == kLineFeed || first == 0)) return 0;
  if (first == 0) {
    // The PC keyboard's key without a character: its scan code follows,
    // and is no letter.
    if (side.scan_codes && ByteReady(side)) (void)TakeByte(side);
    return 0;
  }
  if (first == kEscape && SkippedEscapeSequence(side)) return 0;
  return first;
}

bool Terminal::SkippedEscapeSequence(KeySide& side) {
  char byte = 0;
  if (!FollowingByte(side, byte)) return false;  // the Esc key itself
  if (byte != '[' && byte != 'O') {
    side.held_back = byte;
    return false;
  }
  const bool three_bytes = byte == 'O';  // ESC O and one final byte
  for (int taken = 0; taken < kSequenceLimit && FollowingByte(side, byte); ++taken) {
    if (byte >= '@' && byte <= '~') return true;  // the final byte
    // Only parameter and intermediate bytes come before it.
    if (three_bytes || byte < ' ' || byte > '?') {
      side.held_back = byte;
      return true;
    }
  }
  return true;
}

void Terminal::InputLine(std::string& text, int max_length) {
  EditLine(text, max_length, false);
}

void Terminal::InputLineUpper(std::string& text, int max_length) {
  EditLine(text, max_length, true);
}

void Terminal::EditLine(std::string& text, int max_length, bool upper_case) {
  CheckCarrier();
  if (call_ended_) return;

  const std::size_t capacity = static_cast<std::size_t>(std::max(max_length, 0));
  double line_start = SecondsSinceMidnight();
  std::string line;
  char key = 0;
  do {
    key = WaitForKey(edition_.line_limit_ends_wait ? &line_start : nullptr);
    if (key == kCtrlA) line_start = SecondsSinceMidnight();
    if (upper_case) key = text::UpCase(key);

    // The echo is shown as typed, without colour codes.
    if (key >= ' ' && key <= '~') {
      if (line.size() < capacity) {
        line.push_back(key);
        Show(std::string_view(&key, 1));
      }
    } else if (key == kBackspace || key == kDelete) {
      if (!line.empty()) {
        Show(kRubOut);
        line.pop_back();
      }
    } else if (key == kCtrlU || key == kCtrlX) {
      while (!line.empty()) {
        Show(kRubOut);
        line.pop_back();
      }
    }
    // Keys run on arriving; a line that takes longer than the limit in all
    // ends the call, however busy the typist.
    if (SecondsSince(line_start) > kLineInputLimitSeconds) call_ended_ = true;
  } while (key != kReturn && key != kCtrlN && !CallEnded());

  text = line;
  NewLine();
}

// ---------------------------------------------------------------------------
// The call.

void Terminal::Open(const Call& call) {
  ansi_enabled_ = call.info.Ansi;
  if (local_ != nullptr) local_->ShowStatusLine(call.info.Alias);
  // CHAIN.TXT's time left is not used.
  time_limited_ = call.line.kind != DropFileKind::kChainTxt;
  time_start_ = SecondsSinceMidnight();
  seconds_given_ = call.info.SecondsLeft;
  call_ended_ = false;
  const CallerLine::Opened opened = line_.Open();
  // A line without a caller is the sysop's own call at the local screen.
  local_mode_ = opened != CallerLine::Opened::kCaller;
  if (time_limited_) line_.CallEndsIn(seconds_given_ - SecondsSince(time_start_));
  CheckCarrier();
  if (opened == CallerLine::Opened::kUnusable) call_ended_ = true;
}

void Terminal::CheckCarrier() {
  if (!local_mode_ && !line_.LineUp()) call_ended_ = true;
  // The BBS hung up or stopped the node: as good as a lost carrier, also on
  // the sysop's own call.
  if (dos::IsHangUpSignal(dos::StopSignal())) call_ended_ = true;
  CheckTimeLeft();
}

// A long list is hundreds of thousands of short pieces of output, and
// reading the clock costs more than sending most of them: the line and the
// BBS's signal are looked at before every piece, the time left before every
// kPiecesPerTimeCheck-th and at every wait. A time that runs out in the
// middle of a list is noticed a few microseconds late, well within the PC
// timer's tick of 55 ms.
void Terminal::CheckBeforeOutput() {
  if (!local_mode_ && !line_.LineUp()) call_ended_ = true;
  if (dos::IsHangUpSignal(dos::StopSignal())) call_ended_ = true;
  if (++pieces_since_time_check_ >= kPiecesPerTimeCheck) CheckTimeLeft();
}

bool Terminal::EndedOnLiveLine() {
  return CallEnded() && !local_mode_ && line_.LineUp() && !dos::IsHangUpSignal(dos::StopSignal());
}

bool Terminal::CallEnded() {
  CheckCarrier();
  return call_ended_;
}

// ---------------------------------------------------------------------------
// The time the BBS gives.

namespace {
constexpr double kWarningSeconds = 2 * 60;
}  // namespace

void Terminal::CheckTimeLeft() {
  pieces_since_time_check_ = 0;
  if (!time_limited_ || time_up_) return;
  if (SecondsSince(time_start_) < seconds_given_) return;
  // Once: the door's parts see an ended call and write nothing half done.
  time_up_ = true;
  call_ended_ = true;
}

void Terminal::WarnOfTimeLeft() {
  if (!time_limited_ || warned_ || call_ended_) return;
  const double left = seconds_given_ - SecondsSince(time_start_);
  if (left > kWarningSeconds) return;
  warned_ = true;
  const int minutes = std::max(1, static_cast<int>((left + 59) / 60));
  // The warning stands on a line of its own, and what the caller was
  // answering (a prompt, a half-typed line) is drawn again below it.
  const std::string waiting = current_line_;
  if (!waiting.empty()) NewLine();
  SetColor(kYellow, kBlack);
  Print(minutes == 1 ? std::string("You have 1 minute left.")
                     : "You have " + std::to_string(minutes) + " minutes left.");
  SetColor(kWhite, kBlack);
  NewLine();
  Show(waiting);
}

int Terminal::MillisecondsToTimeEvent() const {
  if (!time_limited_ || time_up_) return std::numeric_limits<int>::max();
  const double next = warned_ ? seconds_given_ : seconds_given_ - kWarningSeconds;
  return MillisecondsLeft(time_start_, std::max(0.0, next));
}

bool Terminal::OpenForLastScreens() {
  if (!time_up_) return false;
  // A caller who hung up at the last moment gets nothing more.
  call_ended_ = !local_mode_ && !line_.LineUp();
  return true;
}

void Terminal::LingerForKey(double seconds) {
  Flush();
  const double start = SecondsSinceMidnight();
  while (SecondsSince(start) < seconds) {
    CheckCarrier();
    if (call_ended_) return;  // the caller has gone
    // As at a pause, a caller's NUL is no key.
    if (!local_mode_ && ByteReady(caller_keys_)) {
      if (KeyFrom(caller_keys_, TakeByte(caller_keys_)) != 0) return;
      continue;
    }
    if (local_ != nullptr && ByteReady(local_keys_)) {
      if (KeyFrom(local_keys_, TakeByte(local_keys_)) != 0) return;
      continue;
    }
    dos::ReleaseTimeSlice();
  }
}

// ---------------------------------------------------------------------------

double SecondsSinceMidnight() {
  const dos::TimeOfDay now = dos::GetTime();
  return now.hours * 3600.0 + now.minutes * 60.0 + now.seconds + now.hundredths / 100.0;
}

double SecondsSince(double start) {
  double elapsed = SecondsSinceMidnight() - start;
  if (elapsed < 0) elapsed += kSecondsPerDay;  // the wait spans midnight
  return elapsed;
}

}  // namespace door
