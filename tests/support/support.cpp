#include "tests/support/support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/pc_console/pc_console.h"

namespace test_support {
namespace {

using Clock = std::chrono::steady_clock;

int MillisecondsLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads from `fd` into `out` until `deadline`; false once the fd is at its end.
bool ReadUntil(int fd, std::string& out, Clock::time_point deadline) {
  char buffer[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int ready = poll(&p, 1, MillisecondsLeft(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return true;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // EOF, or EIO once the slave side is gone
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

int DecodeStatus(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Child side of a fork: working directory, environment, then the program.
[[noreturn]] void ExecProgram(const std::filesystem::path& program, const ProgramOptions& options) {
  if (!options.working_dir.empty() && chdir(options.working_dir.c_str()) != 0) _exit(126);
  setenv("TERM", options.term.c_str(), 1);
  for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
  std::vector<std::string> args{program.string()};
  args.insert(args.end(), options.args.begin(), options.args.end());
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

int WaitForChild(int pid, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return DecodeStatus(status);
    if (done < 0) return -1;
    if (Clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    usleep(2000);
  }
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::filesystem::path BuildDir() {
  return MORVANTI_BUILD_DIR;
}
std::filesystem::path SourceDir() {
  return MORVANTI_SOURCE_DIR;
}
std::filesystem::path Program(std::string_view name) {
  return BuildDir() / name;
}

// ---------------------------------------------------------------------------
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvanti-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

// ---------------------------------------------------------------------------
PtyPair::PtyPair() {
  // Close-on-exec: a program started beside it must not hold the far end open.
  master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error("no pseudo-terminal");
  }
  slave_path = ptsname(master);
  // Raw on the line, as a modem line is; the settings belong to the slave.
  int slave = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  termios settings{};
  tcgetattr(slave, &settings);
  cfmakeraw(&settings);
  tcsetattr(slave, TCSANOW, &settings);
  close(slave);
}

PtyPair::~PtyPair() {
  CloseMaster();
}

void PtyPair::Send(std::string_view bytes) const {
  WriteAll(master, bytes);
}

std::string PtyPair::ReadFor(int milliseconds) const {
  std::string out;
  ReadUntil(master, out, Clock::now() + std::chrono::milliseconds(milliseconds));
  return out;
}

void PtyPair::CloseMaster() {
  if (master >= 0) close(master);
  master = -1;
}

// ---------------------------------------------------------------------------
PtySession::PtySession(const std::filesystem::path& program, const ProgramOptions& options) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.columns);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ < 0) throw std::runtime_error("forkpty failed");
  if (pid_ == 0) ExecProgram(program, options);
}

PtySession::~PtySession() {
  Close();
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

void PtySession::Resize(int rows, int columns) {
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(columns);
  // The kernel tells the program with SIGWINCH.
  if (master_ >= 0) ioctl(master_, TIOCSWINSZ, &size);
}

void PtySession::Send(std::string_view bytes) {
  if (master_ >= 0) WriteAll(master_, bytes);
}

std::string PtySession::ReadFor(int milliseconds) {
  std::string fresh;
  if (master_ >= 0)
    ReadUntil(master_, fresh, Clock::now() + std::chrono::milliseconds(milliseconds));
  pending_ += fresh;
  return fresh;
}

bool PtySession::WaitFor(std::string_view text, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (pending_.find(text) == std::string::npos) {
    if (master_ < 0 || Clock::now() >= deadline) return false;
    std::string fresh;
    bool open =
        ReadUntil(master_, fresh, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    pending_ += fresh;
    if (!open && fresh.empty()) return pending_.find(text) != std::string::npos;
  }
  return true;
}

std::string PtySession::Take() {
  std::string taken;
  taken.swap(pending_);
  return taken;
}

void PtySession::Close() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

int PtySession::Wait(int timeout_ms) {
  if (status_ >= 0) return status_;
  // Keep draining the terminal so the program never blocks on a full buffer.
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      ReadFor(0);
      status_ = DecodeStatus(status);
      return status_;
    }
    if (Clock::now() >= deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
      status_ = 255;
      return -1;
    }
    if (master_ >= 0) {
      ReadFor(5);
    } else {
      usleep(2000);
    }
  }
}

// ---------------------------------------------------------------------------
RunResult RunWithPipes(const std::filesystem::path& program, const ProgramOptions& options,
                       std::string_view input, int timeout_ms) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in_pipe[0], 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    ExecProgram(program, options);
  }
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  signal(SIGPIPE, SIG_IGN);
  WriteAll(in_pipe[1], input);
  close(in_pipe[1]);

  RunResult result;
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool out_open = true, err_open = true;
  while ((out_open || err_open) && Clock::now() < deadline) {
    auto slice = std::min(deadline, Clock::now() + std::chrono::milliseconds(10));
    if (out_open) out_open = ReadUntil(out_pipe[0], result.out, slice);
    if (err_open) err_open = ReadUntil(err_pipe[0], result.err, Clock::now());
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  result.exit_code = WaitForChild(pid, MillisecondsLeft(deadline) + 100);
  return result;
}

// ---------------------------------------------------------------------------
CallerScreen::CallerScreen(Encoding encoding, int rows, int columns)
    : encoding_(encoding), rows_(rows), columns_(columns) {
  vt_ = vterm_new(rows, columns);
  vterm_set_utf8(vt_, 1);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
}

CallerScreen::~CallerScreen() {
  vterm_free(vt_);
}

void CallerScreen::Feed(std::string_view bytes) {
  if (encoding_ == Encoding::kUtf8) {
    vterm_input_write(vt_, bytes.data(), bytes.size());
    return;
  }
  std::string translated;
  auto flush = [&] {
    vterm_input_write(vt_, translated.data(), translated.size());
    translated.clear();
  };
  for (char ch : bytes) {
    auto byte = static_cast<std::uint8_t>(ch);
    if (byte == 12) {
      // A BBS terminal clears its screen on form feed; a VT100 would not.
      translated += "\x1b[2J\x1b[H";
      flush();
    } else if (byte >= 128) {
      AppendUtf8(translated, pc::Cp437ToUnicode(byte));
    } else {
      translated += ch;
    }
  }
  flush();
}

std::string CallerScreen::CellText(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  std::string text;
  if (cell.chars[0] == 0) return " ";
  for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
    AppendUtf8(text, cell.chars[i]);
  }
  return text;
}

std::string CallerScreen::Row(int row) const {
  std::string text;
  for (int column = 1; column <= columns_; ++column) text += CellText(column, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string CallerScreen::Text() const {
  std::string text;
  for (int row = 1; row <= rows_; ++row) {
    if (row > 1) text += '\n';
    text += Row(row);
  }
  return text;
}

bool CallerScreen::Contains(std::string_view text) const {
  return Text().find(text) != std::string::npos;
}

int AnsiToPcColor(int ansi) {
  static constexpr int kPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  return kPc[ansi & 7];
}

namespace {
int PcColor(const VTermColor& color, int default_color) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&color) || VTERM_COLOR_IS_DEFAULT_BG(&color)) return default_color;
  if (!VTERM_COLOR_IS_INDEXED(&color)) return -1;
  int index = color.indexed.idx;
  if (index < 8) return AnsiToPcColor(index);
  if (index < 16) return AnsiToPcColor(index - 8) + 8;
  return -1;
}
}  // namespace

int CallerScreen::Fg(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return PcColor(cell.fg, 7);
}

int CallerScreen::Bg(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return PcColor(cell.bg, 0);
}

bool CallerScreen::Bold(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell.attrs.bold != 0;
}

bool CallerScreen::Blink(int column, int row) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
  return cell.attrs.blink != 0;
}

int CallerScreen::CursorColumn() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

int CallerScreen::CursorRow() const {
  VTermPos pos{};
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

long VoluntaryContextSwitches(int pid) {
  long total = 0;
  std::error_code error;
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      constexpr std::string_view kField = "voluntary_ctxt_switches:";
      if (line.starts_with(kField)) total += std::atol(line.c_str() + kField.size());
    }
  }
  return total;
}

}  // namespace test_support
