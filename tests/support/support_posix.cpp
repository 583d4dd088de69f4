// The POSIX host's test support: programs started by fork and exec, on
// pipes or in pseudo-terminals.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/support/terminals.h"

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

}  // namespace

bool UnderWine() {
  return false;
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "morvanti-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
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
