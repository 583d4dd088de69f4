// The machine's one console: the screen model, the keyboard buffer, line
// input, Ctrl-Break and the way the console hands the terminal back.
#include "platform/pc_console/pc_console.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "platform/dos/dos.h"
#include "platform/host/host.h"
#include "platform/pc_console/test_seams.h"

namespace pc {
namespace {

namespace host_console = host::console;

constexpr std::size_t kLineLimit = 126;

// The console's line buffer. Its characters outlive the line they were
// typed in: the next line can take them again with Ctrl-D and Ctrl-F.
struct LineBuffer {
  std::array<char, kLineLimit> chars{};
  std::size_t held = 0;  // how far the buffer holds text that can be typed again
};

struct Console {
  TextScreen screen;
  std::deque<std::uint8_t> keys;  // the keyboard buffer
  LineBuffer line;
  KeyboardIdleHook idle_hook = nullptr;
  bool started = false;
  bool exit_procedure_installed = false;
  dos::ExitProcedure previous_exit_procedure = nullptr;
};

Console& TheConsole() {
  static Console console;
  return console;
}

// A break typed on the keyboard or asked for by a test, taken at the next
// key read or screen write.
std::atomic<bool> break_checking{true};
std::atomic<bool> break_pending{false};
// Whether the hang-up signals end the program here or are the program's own.
std::atomic<bool> hang_up_signals_halt{true};

void InstallSignalHandlers() {
  dos::CatchSignals(dos::SignalsNoted::kEvery);
  dos::RestoreOnSignal(host_console::RestoreFromSignal);
}

void ConsoleExitProcedure() {
  Console& console = TheConsole();
  dos::SetExitProc(console.previous_exit_procedure);
  console.exit_procedure_installed = false;
  if (host_console::Active()) dos::StopWatchingForIdleWake(host_console::KeyboardHandle());
  host_console::Stop(console.screen.Image());
}

// Before the program runs: nothing to give back but the terminal.
[[noreturn]] void GiveUp(const char* reason) {
  host_console::Stop(TheConsole().screen.Image());
  // A signal that ended the wait says why, in the exit code.
  if (const int signal_number = dos::StopSignal(); signal_number != 0)
    std::exit(128 + signal_number);
  std::fprintf(stderr, "%s: %s\n", host::ProgramShortName().c_str(), reason);
  std::exit(1);
}

void RequireFullScreen() {
  if (!host_console::Active()) {
    GiveUp("needs a terminal of 80 x 25 or more (over ssh: ssh -t)");
  }
  if (!host_console::WaitForFullSize([] { return dos::StopSignal() != 0; }))
    GiveUp("the terminal is smaller than 80 x 25");
}

// Ctrl-Break as the PC's console library takes it.
[[noreturn]] void TakeBreak() {
  Console& console = TheConsole();
  break_pending = false;
  console.keys.clear();
  host_console::DiscardTypeAhead();
  console.screen.Write("^C\r\n");
  dos::Halt(255);
}

// Called at every key read and screen write: a break or an ending signal
// takes effect here, where the program is in a known state.
void ServiceSignals() {
  const int signal_number = dos::StopSignal();
  if (!break_pending.load() && signal_number == 0) return;
  if (signal_number == SIGINT && break_checking.load()) {
    dos::ForgetStopSignal();
    TakeBreak();
  }
  if (signal_number != 0 && (hang_up_signals_halt.load() || !dos::IsHangUpSignal(signal_number))) {
    dos::ForgetStopSignal();
    dos::Halt(128 + signal_number);
  }
  if (break_pending.load()) {
    if (break_checking.load()) TakeBreak();
    break_pending = false;
  }
}

void ServiceKeyboard() {
  Console& console = TheConsole();
  bool break_typed = false;
  host_console::ReadKeys(console.keys, break_checking.load(), break_typed);
  if (break_typed) break_pending = true;
  ServiceSignals();
}

std::uint8_t TakeKey() {
  Console& console = TheConsole();
  const std::uint8_t key = console.keys.front();
  console.keys.pop_front();
  return key;
}

// One key for line input: an extended key (0 and its scan code) counts as
// one key without a character, given as 0.
std::uint8_t ReadLineKey() {
  const auto key = static_cast<std::uint8_t>(ReadKey());
  if (key == 0) (void)ReadKey();
  return key;
}

}  // namespace

// ---------------------------------------------------------------------------

void ConsoleStart(ConsoleMode mode) {
  Console& console = TheConsole();
  if (!console.exit_procedure_installed) {
    console.previous_exit_procedure = dos::GetExitProc();
    dos::SetExitProc(ConsoleExitProcedure);
    console.exit_procedure_installed = true;
  }
  if (console.started) return;
  console.started = true;
  // Before curses starts, so that it leaves these signals to us.
  InstallSignalHandlers();
  if (mode != ConsoleMode::kHeadless && host_console::Start()) {
    dos::WatchForIdleWake(host_console::KeyboardHandle());
  }
  if (mode == ConsoleMode::kFullScreen) RequireFullScreen();
}

bool ConsoleOnTerminal() {
  return host_console::Active();
}

TextScreen& Screen() {
  return TheConsole().screen;
}

void TextMode() {
  ServiceSignals();
  Screen().Reset();
}
void Window(int left, int top, int right, int bottom) {
  Screen().Window(left, top, right, bottom);
}
void GotoXY(int x, int y) {
  Screen().GotoXY(x, y);
}
int WhereX() {
  return Screen().WhereX();
}
int WhereY() {
  return Screen().WhereY();
}
void TextAttr(std::uint8_t attr) {
  Screen().SetAttribute(attr);
}
std::uint8_t TextAttr() {
  return Screen().Attribute();
}
void TextColor(int color) {
  Screen().TextColor(color);
}
void TextBackground(int color) {
  Screen().TextBackground(color);
}

void ClrScr() {
  ServiceSignals();
  Screen().ClrScr();
}

void Write(std::string_view text) {
  ServiceSignals();
  Screen().Write(text);
}

void Write(char ch) {
  ServiceSignals();
  Screen().Write(ch);
}

void WriteLine(std::string_view text) {
  Write(text);
  Write("\r\n");
}

// ---------------------------------------------------------------------------

bool KeyPressed() {
  ServiceKeyboard();
  Console& console = TheConsole();
  if (console.keys.empty()) host_console::Show(console.screen.Image(), false);
  return !console.keys.empty();
}

void WaitForKey() {
  Console& console = TheConsole();
  for (;;) {
    ServiceKeyboard();
    if (!console.keys.empty()) return;
    host_console::Show(console.screen.Image(), true);
    if (console.idle_hook != nullptr) {
      console.idle_hook();
    } else {
      dos::ReleaseTimeSlice();
    }
  }
}

char ReadKey() {
  WaitForKey();
  return static_cast<char>(TakeKey());
}

std::string ReadLine() {
  Console& console = TheConsole();
  LineBuffer& line = console.line;
  std::size_t length = 0;
  auto type = [&](char ch) {
    if (length == kLineLimit) return;
    line.chars[length++] = ch;
    line.held = std::max(line.held, length);
    Write(ch);
  };
  auto erase = [&] {
    if (length == 0) return;
    --length;
    Write("\b \b");
  };
  for (;;) {
    const std::uint8_t key = ReadLineKey();
    if (key >= 32) {
      type(static_cast<char>(key));
      continue;
    }
    switch (key) {
      case '\r':
        Write("\r\n");
        // The next line holds what this one was, and no more.
        line.held = length;
        return std::string(line.chars.data(), length);
      case '\b':
      case 19:  // Ctrl-S
        erase();
        break;
      case 27:  // ESC
      case 1:   // Ctrl-A
        while (length > 0) erase();
        break;
      case 4:  // Ctrl-D
        if (length < line.held) type(line.chars[length]);
        break;
      case 6:  // Ctrl-F
        while (length < line.held && length < kLineLimit) type(line.chars[length]);
        break;
      default:
        break;  // other control keys do nothing here
    }
  }
}

// ---------------------------------------------------------------------------

void SetBreakChecking(bool on) {
  break_checking = on;
}

void SetHangUpSignalsHalt(bool on) {
  hang_up_signals_halt = on;
}

void PushKeys(std::string_view keys) {
  for (char key : keys) TheConsole().keys.push_back(static_cast<std::uint8_t>(key));
}

void PushBreakForTesting() {
  break_pending = true;
}

void SetKeyboardIdleHookForTesting(KeyboardIdleHook hook) {
  TheConsole().idle_hook = hook;
}

void ResetConsoleForTesting() {
  Console& console = TheConsole();
  console.screen.Reset();
  console.keys.clear();
  console.line = LineBuffer{};
  console.idle_hook = nullptr;
  break_checking = true;
  break_pending = false;
  hang_up_signals_halt = true;
  dos::ForgetStopSignal();
}

}  // namespace pc
