// Test support on every host: scratch directories and files, the build's
// programs, and running one to its end with its standard I/O on pipes. The
// pseudo-terminals and the terminal emulator are the POSIX host's
// (tests/support/terminals.h).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test_support {

// Polls `condition` (every millisecond) until it holds or `timeout_ms` has
// passed; whether it held. For what another thread brings about.
template <typename Condition>
bool WaitUntil(Condition condition, int timeout_ms = 2000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The directory the test programs were built in (for finding the programs
// and the sample data); set by CMake.
std::filesystem::path BuildDir();
std::filesystem::path SourceDir();
// A program of the build, e.g. Program("morvanti-nc") (with the host's
// suffix for programs, ".exe" on Windows).
std::filesystem::path Program(std::string_view name);

// Whether the tests run under Wine, whose known limits some of them skip
// (a file that a handle holds open cannot be replaced by a rename there).
bool UnderWine();

// ---------------------------------------------------------------------------
// A scratch directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

void WriteFile(const std::filesystem::path& path, std::string_view bytes);
std::string ReadFile(const std::filesystem::path& path);  // "" when missing

// ---------------------------------------------------------------------------
// How a test starts a real program of the build.
struct ProgramOptions {
  std::vector<std::string> args;           // after the program name
  std::filesystem::path working_dir;       // empty: the test's own
  std::map<std::string, std::string> env;  // added to (or replacing in) the environment
  std::string term = "xterm-256color";
  int rows = 25;  // the terminal's size, for a PtySession
  int columns = 80;
};

// Runs a program to its end with `input` on standard input (then closed) and
// standard output and error captured through pipes; past `timeout_ms` it is
// killed (exit_code -1), on Windows with every process it started.
struct RunResult {
  int exit_code = -1;  // POSIX: 128 + signal when killed by one
  std::string out;
  std::string err;
};
RunResult RunWithPipes(const std::filesystem::path& program, const ProgramOptions& options,
                       std::string_view input, int timeout_ms = 10000);

}  // namespace test_support
