// The door's terminal: every screen of the door is drawn and every key read
// through one Terminal, written once for both editions. Below it are two
// small interfaces:
// - CallerLine, the line to the caller: each kind in a file of its own in
//   lines/ (a serial port, standard input and output, a telnet socket), or
//   a scripted line in tests;
// - LocalScreen, the sysop's own screen and keyboard, which only the serial
//   edition has (lines/ puts the PC console behind it).
// The terminal does input and output only: the program's start-up
// (door/startup.cpp) reads the call and picks the line.
// What the editions do differently is named in their Edition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "door/door.h"
#include "platform/dos/dos.h"

namespace door {

// The caller's line: bytes out, bytes in, and whether the caller is still
// there.
class CallerLine {
 public:
  virtual ~CallerLine() = default;

  enum class Opened {
    kCaller,    // a caller is on the line
    kNoCaller,  // the line works but nobody is on it: the sysop's own call
    kUnusable,  // there is no line to open
  };
  // Called once, at start-up after the drop file has been read.
  virtual Opened Open() = 0;
  virtual void Send(std::string_view bytes) = 0;
  // A byte can be received without waiting.
  virtual bool ByteWaiting() = 0;
  // Waits for one byte; false when the line went down instead.
  virtual bool Receive(char& byte) = 0;
  virtual bool LineUp() = 0;
  // Bytes sent so far go out now, where the line holds them back.
  virtual void Flush() {}
  // The call ends this many seconds from now (the time the BBS gives): a
  // line whose output can stall gives up waiting then.
  virtual void CallEndsIn(double /*seconds*/) {}
};

// The sysop's screen and keyboard. Colours are the PC's indices as the door
// gives them.
class LocalScreen {
 public:
  virtual ~LocalScreen() = default;
  virtual void Write(std::string_view text) = 0;
  virtual void WriteLine(std::string_view text) = 0;
  virtual void SetColor(int foreground, int background) = 0;
  virtual void Clear() = 0;
  // "User: " and the caller's name on the bottom row, which nothing else
  // writes from then on.
  virtual void ShowStatusLine(std::string_view name) = 0;
  virtual bool KeyWaiting() = 0;
  virtual char ReadKey() = 0;
};

// What differs between the two editions of the door.
struct Edition {
  std::string_view version;  // the menu's banner
  int end_delay_ms = 0;      // the wait after the information screen at Q
  std::string_view pause_prompt;
  std::string_view clear_screen;  // to the caller
  // Ctrl-C and a digit in a text set a colour, and are not shown.
  bool colour_codes = false;
  // Colour sequences go only to a caller whose drop file (CHAIN.TXT, or a
  // DOOR32.SYS on a socket) says ANSI; else to every caller.
  bool ansi_from_drop_file = false;
  // Colour and clear sequences are text, written through Print, so that they
  // stop with the call like all other text; else they are sent as they are.
  bool controls_as_text = false;
  // GetKey's own limit: a call idle this long has ended. 0: none.
  double key_wait_limit_seconds = 0;
  // After the call has ended by a time limit, GetKey and Pause still wait.
  bool waits_after_call_end = false;
  // A line input's own limit ends its wait for a key by itself; else it is
  // looked at only when a key comes.
  bool line_limit_ends_wait = false;
  // The start-up's. The parameters before the optional data directory
  // (the drop file first), and what the sysop is told for another count.
  int leading_parameters = 1;
  std::span<const std::string_view> usage;
  std::size_t log_name_capacity = 160;  // line 19 of CHAIN.TXT
  // The BBS's sysop log is held open (never written) for the whole run.
  bool holds_sysop_log = false;
  std::string_view chain_file_missing;
  // The lines a DOOR32.SYS may name that this edition serves; for any other
  // the sysop is told foreign_line_refused.
  std::span<const CommType> lines;
  std::string_view foreign_line_refused;
};

extern const Edition kSerialEdition;   // morvanti
extern const Edition kConsoleEdition;  // morvanti-nc

// The PC colours that the door uses, by their indices.
enum Color : int {
  kBlack = 0,
  kBlue = 1,
  kGreen = 2,
  kCyan = 3,
  kRed = 4,
  kMagenta = 5,
  kYellow = 14,
  kWhite = 15,
};

class Terminal {
 public:
  // `local` may be null: no local screen.
  Terminal(const Edition& edition, CallerLine& line, LocalScreen* local = nullptr);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  const Edition& edition() const { return edition_; }

  // Output. Texts are byte strings (code page 437), cut to 160 characters.
  void SetColor(int foreground, int background);
  void Print(std::string_view text);
  void PrintLine(std::string_view text);
  void NewLine();
  void Pause();
  void ClearScreen();
  // A line for the sysop before the line is open: on the local screen, or
  // to the caller where there is none.
  void WriteLocalLine(std::string_view text);
  // What has been sent reaches the caller before the door starts work that
  // may keep it waiting.
  void Flush();

  // Input. DEL erases in a line input as BS does: today's terminals send it
  // for Backspace.
  // GetKey gives 0 when no key came because the call has ended, and
  // for a key that is no character: a PC key's scan code, an escape sequence
  // (ESC [ ... final byte, ESC O x) arriving as a whole, or the LF or NUL of
  // an Enter sent as CR LF or CR NUL.
  char GetKey();
  // Edits one line of at most `max_length` characters into `text`. With the
  // call ended, returns at once and leaves `text` as it was.
  void InputLine(std::string& text, int max_length);
  void InputLineUpper(std::string& text, int max_length);

  // Start-up, once the call has been read: the caller's ANSI flag, the
  // caller's name on the local screen, the time the BBS gives, then the
  // line is opened.
  void Open(const Call& call);

  // The time the BBS gives. A drop file's time left is counted from Open:
  // the caller is warned with two minutes left, and when it has run out the
  // call is over for the door. CHAIN.TXT's time left is not used.
  bool TimeIsUp() const { return time_up_; }
  // After the time has run out, lets the last screens through to the caller
  // (their waits do not wait); true when the time did run out.
  bool OpenForLastScreens();
  // Keeps the last screen in front of the caller for `seconds`, or until a
  // key (which is taken), the end of the line or the BBS's hang-up signal.
  void LingerForKey(double seconds);

  // The call is over (carrier lost, a time limit, the caller's line
  // closed): the door goes back to the BBS as after Q.
  bool CallEnded();
  // The call has ended by a time limit while the caller is still on the
  // line: what the door still sends reaches the caller.
  bool EndedOnLiveLine();
  bool LocalMode() const { return local_mode_; }
  bool AnsiEnabled() const { return ansi_enabled_; }
  void CheckCarrier();
  // One byte to the caller, unless the call is local.
  void SendByte(char byte);

  // While one lives, what the terminal shows is gathered and goes to the
  // screens in one piece when it ends: for a run of output with no wait or
  // read in between, such as a long list. Every piece is still checked
  // before it is gathered.
  class GatheredOutput {
   public:
    explicit GatheredOutput(Terminal& term) : term_(term) { term_.BeginGathering(); }
    ~GatheredOutput() { term_.EndGathering(); }
    GatheredOutput(const GatheredOutput&) = delete;
    GatheredOutput& operator=(const GatheredOutput&) = delete;

   private:
    Terminal& term_;
  };

 private:
  void SendColor(int foreground, int background);
  void Show(std::string_view text);  // both screens, as it stands
  void ShowNow(std::string_view text);
  // Within a Print or a PrintLine, what is shown is gathered and goes to
  // the screens in one piece at its end (or before a local colour change).
  void BeginGathering() { ++gathering_depth_; }
  void EndGathering();
  void ShowGathered();
  void PrintPieces(std::string_view text);
  // What the caller's current line shows, to draw it again below a notice.
  void Remember(std::string_view bytes);
  // `line_start`: the start of a line input whose limit ends the wait.
  char WaitForKey(const double* line_start);
  void EditLine(std::string& text, int max_length, bool upper_case);
  bool WaitingIsOver();
  void CheckTimeLeft();
  // CheckCarrier before a piece of output, the clock read less often.
  void CheckBeforeOutput();
  void WarnOfTimeLeft();
  // Until the warning or the end of the time, for a wait to sleep no longer.
  int MillisecondsToTimeEvent() const;

  // The bytes of one side (the caller's line, the local keyboard) as keys.
  struct KeySide {
    bool (*waiting)(Terminal&);
    char (*read)(Terminal&);
    bool scan_codes = false;        // a 0 is followed by a PC scan code
    std::optional<char> held_back;  // read ahead, and not part of the key
    bool after_return = false;
  };
  bool ByteReady(KeySide& side);
  char TakeByte(KeySide& side);
  bool FollowingByte(KeySide& side, char& byte);
  char KeyFrom(KeySide& side, char first);
  bool SkippedEscapeSequence(KeySide& side);

  const Edition& edition_;
  CallerLine& line_;
  LocalScreen* local_;
  bool call_ended_ = false;
  bool local_mode_ = false;
  bool ansi_enabled_ = false;
  KeySide caller_keys_;
  KeySide local_keys_;
  // The time limit, when the drop file gave one.
  bool time_limited_ = false;
  double time_start_ = 0;
  double seconds_given_ = 0;
  bool warned_ = false;
  bool time_up_ = false;
  static constexpr int kPiecesPerTimeCheck = 16;
  int pieces_since_time_check_ = 0;
  std::string current_line_;  // sent since the last line end or clear
  int gathering_depth_ = 0;
  std::string gathered_;
};

// The time of day in seconds, and the time since a moment of it, also
// across midnight.
double SecondsSinceMidnight();
double SecondsSince(double start);

}  // namespace door
